/*
 * Runs tab_rows_to_submissions on arbitrary JSON, traps on a time without an offset, and formats
 * each time to show that this does not fail.
 */
#include "app/providers/neetcode_parsers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto rows = drillwise::fuzz::json(data, size);
    if (!rows) return 0;
    for (const auto& s : drillwise::providers::tab_rows_to_submissions(*rows, "two-sum")) {
        if (!s.submitted_at || !s.submitted_at->has_offset()) __builtin_trap();  // every tab row is dated
        (void)drillwise::to_iso(*s.submitted_at);
    }
    return 0;
}
