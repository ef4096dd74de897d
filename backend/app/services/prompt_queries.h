// Reading the new-activity prompts the activity panel of every page lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::services {

// An unresolved prompt with its problem's title, slug and address and, for a
// "new_submission" prompt, its submission's time.
struct UnresolvedPrompt {
    int64_t id = 0;
    std::string kind;  // "newly_solved" or "new_submission"
    int64_t problem_id = 0;
    std::optional<int64_t> submission_id;
    std::string detected_at;
    std::optional<std::string> detail;
    std::optional<std::string> title;
    std::optional<std::string> slug;
    std::optional<std::string> url;  // as stored: not checked to be a web address
    std::optional<std::string> submitted_at;
};

// Every unresolved prompt, newest first (by detection time, then id).
std::vector<UnresolvedPrompt> unresolved_prompts(db::Connection& conn);

}  // namespace drillwise::services
