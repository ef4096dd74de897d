// Pace toward the deadline: how many problems of the target list remain, how many study
// days are left before the review-only buffer, and whether the daily cap on new
// problems is enough to finish in time.
#pragma once

#include <optional>
#include <string>

#include "app/clock.h"
#include "app/scheduler/plan_settings.h"
#include "platform/sqlite.h"

namespace drillwise::scheduler {

struct PaceInfo {
    std::string target_list;        // the `target_list` setting (a list key)
    std::optional<Date> deadline;   // nullopt when unset (or not a date)
    int64_t total_in_list = 0;      // problems whose `lists` contain the target key
    int64_t solved_in_list = 0;     // of those, solved
    int64_t remaining_new = 0;      // total_in_list - solved_in_list
    // Study days from today (included when a study day) up to, not including, the last
    // day for new problems (deadline - buffer_days).
    int64_t active_days_remaining = 0;
    std::optional<double> required_pace;  // new problems per study day
    std::optional<bool> on_track;         // required_pace <= max_new_per_day
    std::string message;                  // one-line summary for the user
};

// The pace of the target list for `today`. Reads every problem and its solved status
// (one query). Unparsable settings count as their defaults, an unparsable deadline as no
// deadline. Raises DbError on a database failure.
PaceInfo compute_pace(db::Connection& conn, const PlanSettings& settings, Date today);

}  // namespace drillwise::scheduler
