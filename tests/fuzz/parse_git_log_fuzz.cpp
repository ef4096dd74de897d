/*
 * Feeds raw text to parse_git_log and traps on a missing slug or time, or an id without "gh:".
 */
#include "app/services/github_commit_parsers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& s : drillwise::services::parse_git_log(drillwise::fuzz::text(data, size)))
        if (s.problem_slug.empty() || !s.submitted_at || s.external_id->rfind("gh:", 0) != 0) __builtin_trap();
    return 0;
}
