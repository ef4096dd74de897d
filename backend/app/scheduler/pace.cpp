/*
 * Measures whether the target list can be finished in time by dividing the unsolved problems by
 * the study days left and comparing the result with the daily cap. compute_pace settles the
 * special cases first, in a fixed order: no deadline, nothing left to solve, no day left. Each of
 * them fills the message and returns early, so the division is reached only with both numbers
 * above zero. study_days_blocked works from the settings and the date alone, and compute_pace
 * calls it to name the cause when no day is left. Both take the end of the learning period from
 * _last_day_for_new, which keeps their answers in step.
 */
#include "app/scheduler/pace.h"

#include <algorithm>
#include <cstdio>

#include "app/scheduler/list_membership.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/plan_settings.h"
#include "app/scheduler/read_snapshot.h"

namespace drillwise::scheduler {

namespace {

// Keeps date arithmetic with a hand-edited buffer far from overflow; a buffer of more
// than a few thousand years means the same as one of a few thousand.
constexpr int64_t MAX_BUFFER_DAYS = 10'000'000;

// Two digits are kept even for round values, so 1.5 reads "1.50". A 64-bit count has at most 19
// digits, so the buffer has ample room for the ratios passed here.
std::string _two_decimals(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

// The deadline must be set, since it is dereferenced unchecked; both callers return earlier
// without one. A deadline on day 100 with a buffer of 7 gives day 93, and a negative buffer moves
// the result past the deadline.
Date _last_day_for_new(const PlanSettings& settings) {
    return Date{settings.deadline->days - std::clamp(settings.buffer_days, -MAX_BUFFER_DAYS, MAX_BUFFER_DAYS)};
}

std::string _blocked_message(StudyDaysBlocked why, int64_t remaining, int64_t buffer_days) {
    const std::string remain = std::to_string(remaining) + " problems remain but ";
    const std::string buffer = std::to_string(buffer_days) + "-day review buffer.";
    switch (why) {
        case StudyDaysBlocked::no_study_days:
            return remain + "no study day is chosen, so none is planned. Choose study days in Settings.";
        case StudyDaysBlocked::deadline_reached:
            return remain + "no study day is left before the deadline. Set a later deadline in Settings.";
        case StudyDaysBlocked::buffer:
            return remain + "no active learning days are left before the " + buffer +
                   " Lower the buffer days or move the deadline in Settings.";
        case StudyDaysBlocked::weekdays:
            return remain + "none of your study days falls before the " + buffer +
                   " Choose more study days, lower the buffer days or move the deadline in Settings.";
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new reason is left out of the switch.
    return "";
}

}  // namespace

std::optional<StudyDaysBlocked> study_days_blocked(const PlanSettings& settings, Date today) {
    // Tested before the deadline because an empty set blocks new problems even when no deadline is
    // set.
    if (settings.study_days.empty()) return StudyDaysBlocked::no_study_days;
    if (!settings.deadline) return std::nullopt;
    const Date last_day = _last_day_for_new(settings);
    // The last day is itself excluded, so being equal to today already leaves nothing. With today
    // at day 100 and a buffer of 5, a deadline on day 103 gives last day 98 and the reason is the
    // buffer; a deadline on day 100 gives deadline_reached.
    if (last_day <= today)
        return *settings.deadline <= today ? StudyDaysBlocked::deadline_reached : StudyDaysBlocked::buffer;
    if (count_active_days(today, last_day, settings.study_days) == 0) return StudyDaysBlocked::weekdays;
    return std::nullopt;
}

PaceInfo compute_pace(db::Connection& conn, const PlanSettings& settings, Date today) {
    // Declared before the statement, so it is destroyed after it and the read transaction outlasts
    // the query.
    const ReadSnapshot snapshot(conn);
    PaceInfo pace;
    pace.target_list = settings.target_list;
    pace.deadline = settings.deadline;

    auto st = conn.prepare(
        "SELECT p.lists, COALESCE(pr.solved_status, 0) AS solved "
        "FROM problems p LEFT JOIN progress pr ON pr.problem_id = p.id");
    while (st.step()) {
        if (!list_contains(st.column_text(0).value_or(""), pace.target_list)) continue;
        ++pace.total_in_list;
        const db::Value solved = st.column(1);
        // Any non-zero status counts as solved, and a problem without a progress row arrives as 0.
        // Solved problems are counted only after the total has been raised, so `remaining_new`
        // cannot go below zero.
        if (!solved.is_null() && solved.as_int()) ++pace.solved_in_list;
    }
    pace.remaining_new = pace.total_in_list - pace.solved_in_list;

    if (!pace.deadline) {
        // Without a deadline, new problems still come on the chosen weekdays only.
        if (pace.remaining_new > 0 && settings.study_days.empty()) {
            pace.blocked = StudyDaysBlocked::no_study_days;
            pace.message = _blocked_message(*pace.blocked, pace.remaining_new, settings.buffer_days);
        } else {
            pace.message = "No deadline set — configure one in Settings.";
        }
        // `required_pace` and `on_track` stay unset here, so readers must treat them as unknown,
        // not as false.
        return pace;
    }

    pace.active_days_remaining = count_active_days(today, _last_day_for_new(settings), settings.study_days);

    // Comes before the check for days left, so a finished list is on track even when the deadline
    // has passed.
    if (pace.remaining_new == 0) {
        pace.on_track = true;
        pace.message = "All " + pace.target_list + " problems solved — review phase.";
        return pace;
    }
    // Also keeps the division below from having a zero divisor.
    if (pace.active_days_remaining == 0) {
        pace.on_track = false;
        // Named by its cause: a past deadline or no chosen weekday is not the buffer's doing.
        pace.blocked = study_days_blocked(settings, today).value_or(StudyDaysBlocked::buffer);
        pace.message = _blocked_message(*pace.blocked, pace.remaining_new, settings.buffer_days);
        return pace;
    }

    // 45 problems over 30 days need 1.5 a day: on track with a cap of 2, behind with a cap of 1.
    // The unrounded value is compared, so 501 over 250 days (2.004) is behind a cap of 2 although
    // the message shows 2.00.
    const double required = double(pace.remaining_new) / double(pace.active_days_remaining);
    const int64_t max_new = settings.max_new_per_day;
    pace.required_pace = required;
    pace.on_track = required <= double(max_new);
    if (*pace.on_track) {
        pace.message = "On track: " + std::to_string(pace.remaining_new) + " new problems over " +
                       std::to_string(pace.active_days_remaining) + " study days ≈ " + _two_decimals(required) +
                       "/day.";
    } else {
        pace.message = "Behind pace: " + _two_decimals(required) +
                       " new problems/day needed, but your daily cap is " + std::to_string(max_new) +
                       ". Raise the cap, add study days, or move the deadline.";
    }
    return pace;
}

}  // namespace drillwise::scheduler
