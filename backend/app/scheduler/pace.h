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

// Why the settings leave no day for new problems, named by the setting to change.
enum class StudyDaysBlocked {
    no_study_days,     // no weekday is chosen
    deadline_reached,  // the deadline is today or has passed
    buffer,            // the review buffer before the deadline starts today or earlier
    weekdays,          // none of the chosen weekdays falls before the buffer starts
};

// Whether `settings` leave a day for new problems from `today` on: nullopt when they do
// (with no deadline, whenever a weekday is chosen), else the first reason in the order
// above. With a deadline, nullopt exactly when the study days counted up to the buffer
// are more than 0.
std::optional<StudyDaysBlocked> study_days_blocked(const PlanSettings& settings, Date today);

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
    // Set when problems remain but no study day is left for them; the message then says
    // which setting to change.
    std::optional<StudyDaysBlocked> blocked;
    std::string message;                  // one-line summary for the user
};

// The pace of the target list for `today`. Reads every problem and its solved status
// (one query). Unparsable settings count as their defaults, an unparsable deadline as no
// deadline. Raises DbError on a database failure.
PaceInfo compute_pace(db::Connection& conn, const PlanSettings& settings, Date today);

}  // namespace drillwise::scheduler
