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

std::string _two_decimals(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

}  // namespace

PaceInfo compute_pace(db::Connection& conn, const PlanSettings& settings, Date today) {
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
        if (!solved.is_null() && solved.as_int()) ++pace.solved_in_list;
    }
    pace.remaining_new = pace.total_in_list - pace.solved_in_list;

    if (!pace.deadline) {
        pace.message = "No deadline set — configure one in Settings.";
        return pace;
    }

    const int64_t buffer_days = settings.buffer_days;
    const int64_t buffer = std::clamp(buffer_days, -MAX_BUFFER_DAYS, MAX_BUFFER_DAYS);
    const Date last_day{pace.deadline->days - buffer};
    pace.active_days_remaining = count_active_days(today, last_day, settings.study_days);

    if (pace.remaining_new == 0) {
        pace.on_track = true;
        pace.message = "All " + pace.target_list + " problems solved — review phase.";
        return pace;
    }
    if (pace.active_days_remaining == 0) {
        pace.on_track = false;
        pace.message = std::to_string(pace.remaining_new) +
                       " problems remain but no active learning days are left before the " +
                       std::to_string(buffer_days) + "-day review buffer.";
        return pace;
    }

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
