// The two kinds of entry a daily plan lists: a review to do and a new (or relearned)
// problem to work on. Plain records, filled by the review queue and the new-problem
// picker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace drillwise::scheduler {

// One review shown in the plan.
struct ReviewItem {
    int64_t problem_id = 0;
    std::string slug;
    std::string title;
    std::optional<std::string> difficulty;
    std::optional<std::string> category;
    std::optional<std::string> url;
    std::string due_at;     // the card's due time as stored
    int64_t overdue_days = 0;  // whole days from the due time's local date to today, >= 0
    std::string why;       // why the review is in the plan
    // last_success_at, else first_success_at, else first_seen_solved_at.
    std::optional<std::string> last_solved;
    // The newest in-app review of the problem.
    std::optional<std::string> last_reviewed;
    std::optional<std::string> last_rating;
    std::optional<std::string> last_failure_reason;
};

// One new problem (or a long-idle solved one to relearn) to work on today.
struct NewItem {
    int64_t problem_id = 0;
    std::string slug;
    std::string title;
    std::optional<std::string> difficulty;
    std::optional<std::string> category;
    std::optional<std::string> url;
    std::string why;
};

}  // namespace drillwise::scheduler
