/*
 * Runs rows_to_problems on arbitrary JSON and traps on a problem whose slug or title is empty.
 */
#include "app/providers/neetcode_parsers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto rows = drillwise::fuzz::json(data, size);
    if (!rows) return 0;
    for (const auto& p : drillwise::providers::rows_to_problems(*rows, "neetcode150"))
        if (p.slug.empty() || p.title.empty()) __builtin_trap();
    return 0;
}
