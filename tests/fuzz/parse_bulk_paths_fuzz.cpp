#include "app/services/github_commit_parsers.h"
#include "fuzz_input.h"

// The input is a hash line followed by one path per line, as `git show --name-only` gives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input = drillwise::fuzz::text(data, size);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= input.size()) {
        size_t nl = input.find('\n', pos);
        if (nl == std::string::npos) nl = input.size();
        lines.push_back(input.substr(pos, nl - pos));
        pos = nl + 1;
    }
    std::string hash = lines.front();
    lines.erase(lines.begin());
    for (const auto& s : drillwise::services::parse_bulk_paths(hash, lines))
        if (s.problem_slug.empty() || s.submitted_at) __builtin_trap();
    return 0;
}
