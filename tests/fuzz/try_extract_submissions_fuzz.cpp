/*
 * Feeds arbitrary JSON to try_extract_submissions and traps on an empty slug, a missing time or a
 * status outside the three known words.
 */
#include "app/providers/neetcode_parsers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto body = drillwise::fuzz::json(data, size);
    if (!body) return 0;
    for (const auto& s : drillwise::providers::try_extract_submissions(*body)) {
        if (s.problem_slug.empty() || !s.submitted_at) __builtin_trap();
        if (s.status != "accepted" && s.status != "failed" && s.status != "unknown") __builtin_trap();
    }
    return 0;
}
