// The workload projection of the calendar page: day by day from today, the reviews that
// fall due (from the stored cards) and the new problems the pace plans, through the
// deadline. Read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/scheduler/plan_settings.h"
#include "platform/sqlite.h"

namespace drillwise::stats {

// A card that falls due on a day.
struct ReviewEntry {
    int64_t id = 0;  // problem id
    std::string title;
    std::optional<std::string> difficulty;
    std::optional<std::string> category;
    std::optional<std::string> url;
    // Predicted recall: at now for a card due today or earlier, at 12:00 local time of
    // the due day for a later one; nullopt for a card never reviewed or not readable.
    std::optional<double> retr;
};

// A new problem planned for a day.
struct NewEntry {
    int64_t id = 0;  // problem id
    std::string title;
    std::optional<std::string> difficulty;
    std::optional<std::string> category;
    std::optional<std::string> url;
};

struct WorkloadDay {
    Date date;                         // local date
    bool is_study_day = false;         // weekday in the study days
    int64_t reviews = 0;               // items.size()
    std::vector<ReviewEntry> items;    // due that day; on today the overdue ones first
    std::vector<std::string> titles;   // titles of the first 8 items
    std::vector<NewEntry> new_items;   // new problems planned for the day
    int64_t new_planned = 0;           // new_items.size()
    bool is_buffer = false;            // deadline - buffer_days <= date <= deadline
    bool is_deadline = false;          // date is the deadline
};

// One record per day from today (the local date of `now`, default now_utc()), `days`
// records, or through the deadline when it lies further ahead (at most 180 days, never
// fewer than `days`). Relearn candidates appear on no day as reviews. Today's new
// problems are those of today's daily plan (build_daily_plan: relearn items first); later
// study days before the buffer take new_per_study_day each from one stream of
// select_new_problems (at most 200) without today's. Reads every card once with one
// retrievability evaluation each. Raises
// BadTimestamp when a stored due time is not ISO 8601, DbError on a database failure.
std::vector<WorkloadDay> workload_projection(db::Connection& conn, const scheduler::PlanSettings& settings, int64_t days = 28,
                                             std::optional<DateTime> now = std::nullopt);

}  // namespace drillwise::stats
