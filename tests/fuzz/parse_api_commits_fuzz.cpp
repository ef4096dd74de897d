/*
 * Feeds arbitrary JSON to parse_api_commits and traps on a submission with no slug or a status
 * besides "accepted".
 */
#include "app/services/github_commit_parsers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto commits = drillwise::fuzz::json(data, size);
    if (!commits) return 0;
    for (const auto& s : drillwise::services::parse_api_commits(*commits))
        if (s.problem_slug.empty() || s.status != "accepted") __builtin_trap();
    return 0;
}
