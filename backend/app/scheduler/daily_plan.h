// The plan of one day, as the Today page shows it: due reviews, relearn items and new
// problems paced toward the deadline, with the notes that explain any reduction.
// Computed anew on every call; nothing is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/scheduler/pace.h"
#include "app/scheduler/plan_items.h"
#include "platform/sqlite.h"

namespace drillwise::scheduler {

struct DailyPlan {
    std::vector<ReviewItem> reviews;      // reviews to do now
    int64_t total_reviews_due = 0;        // every due review, before the cap
    std::vector<NewItem> new_problems;    // relearn items first, then new problems
    std::optional<PaceInfo> pace;         // always set by build_daily_plan
    bool is_study_day = true;             // today's weekday is a study day
    int64_t reviews_done_today = 0;       // reviews given since local midnight
    int64_t solved_today = 0;             // problems first solved today
    std::vector<std::string> notes;       // remarks, in the order they were added
    bool reviewing_ahead = false;         // the reviews shown are not due yet
    int64_t upcoming_count = 0;           // cards neither due nor relearn candidates
};

// Reviews due at or above this number make a heavy day, which gets one new problem
// fewer: 0.75 x the daily review cap, rounded half to even, at least 1 (8 -> 6, 6 -> 4,
// 10 -> 8, 2 -> 2, 0 -> 1).
int64_t heavy_load_threshold(int64_t max_reviews_per_day);

// New problems a study day takes before today's own reductions (a heavy review load,
// problems solved today): the smaller of `max_new` and the required pace rounded up;
// without a required pace (no deadline, or no study day left before the buffer) the
// smaller of `max_new` and 2 while problems of the list remain; else 0. The Today plan
// and the calendar's projection both plan by it, so their counts agree.
int64_t new_per_study_day(const PaceInfo& pace, int64_t max_new);

// Today's plan at `now` (default: now_utc()); today is the local date of `now`. With
// `all_reviews` every due review is shown, and when none is due, up to
// max_reviews_per_day reviews ahead of schedule (`reviewing_ahead`). Reads the settings
// itself. Raises BadTimestamp when a stored timestamp it must read is not ISO 8601,
// DbError on a database failure; settings that do not parse count as their defaults.
DailyPlan build_daily_plan(db::Connection& conn, std::optional<DateTime> now = std::nullopt,
                           bool all_reviews = false);

// Where one problem's review stands in today's set, as build_daily_plan would list it,
// without building the rest of the plan (new problems, pace, what each item shows).
struct ReviewStanding {
    int64_t left = 0;              // the reviews the plan lists (its `reviews`)
    int64_t done_today = 0;        // its reviews_done_today
    bool in_plan = false;          // `problem_id` is among the listed reviews
    bool reviewing_ahead = false;  // its reviewing_ahead
    int64_t due = 0;               // its total_reviews_due
};

// The standing of `problem_id` in the plan build_daily_plan(conn, now, all_reviews)
// makes. Raises as build_daily_plan.
ReviewStanding review_standing(db::Connection& conn, const DateTime& now, bool all_reviews, int64_t problem_id);

}  // namespace drillwise::scheduler
