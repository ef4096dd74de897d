/*
 * Feeds arbitrary JSON as the one response body under a fixed address and traps on an empty
 * result.
 */
#include "app/providers/neetcode_parsers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto body = drillwise::fuzz::json(data, size);
    if (!body) return 0;
    auto url = drillwise::providers::find_github_repo_url({{"https://neetcode.io/api/github", *body}});
    if (url && url->empty()) __builtin_trap();
    return 0;
}
