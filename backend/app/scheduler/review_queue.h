// The review queues of the Today page: the cards due by the end of today (longest
// overdue first, capped), and, when the user asks for more with nothing due, the cards
// coming due soonest. Relearn candidates are in neither queue.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <optional>
#include <vector>

#include "app/clock.h"
#include "app/scheduler/plan_settings.h"
#include "app/scheduler/plan_items.h"
#include "platform/sqlite.h"

namespace drillwise::scheduler {

struct DueReviews {
    std::vector<ReviewItem> reviews;  // the reviews to show, longest overdue first
    int64_t total_due = 0;            // every due review, before the cap
};

// The cards due at or before 23:59:59 local time today, ordered by stored `due_at`,
// without relearn candidates. The cap is `limit` when given, else the
// `max_reviews_per_day` setting; a negative cap shows every due review, 0 shows none.
// Issues one query per shown review (its problem, progress and newest review); a card
// whose problem vanishes meanwhile is left out. Raises BadTimestamp when a stored
// `due_at` is not ISO 8601, DbError on a database failure.
DueReviews reviews_due(db::Connection& conn, const PlanSettings& settings, const DateTime& now,
                       std::optional<int64_t> limit = std::nullopt);

// Up to `count` cards not due yet (due after the end of today), soonest first, leaving
// out relearn candidates and problems already reviewed today (since local midnight).
// Each why reads "Ahead of schedule — due Mar 4, 2026". `count` <= 0 gives an empty
// list. Raises as reviews_due.
std::vector<ReviewItem> upcoming_reviews(db::Connection& conn, const DateTime& now, int64_t count);

// The same two queues with the relearn candidates of `now` already read
// (relearn_candidates), for callers that need them too and read them once.
DueReviews reviews_due(db::Connection& conn, const PlanSettings& settings, const DateTime& now,
                       std::optional<int64_t> limit, const std::map<int64_t, std::string>& relearn);
std::vector<ReviewItem> upcoming_reviews(db::Connection& conn, const DateTime& now, int64_t count,
                                         const std::map<int64_t, std::string>& relearn);

// The problems the daily plan's review list holds, in its order, without what each item
// shows: reviews_due's (every due card with `all_reviews`, else as many as
// max_reviews_per_day), or with `all_reviews` and nothing due, upcoming_reviews' of
// max_reviews_per_day cards (`ahead`). For a page that only asks where a card stands.
struct ListedReviews {
    std::vector<int64_t> problem_ids;
    bool ahead = false;
    int64_t due = 0;  // every due review before the cap (0 when reviewing ahead)
};
ListedReviews listed_reviews(db::Connection& conn, const PlanSettings& settings, const DateTime& now,
                             bool all_reviews, const std::map<int64_t, std::string>& relearn);

}  // namespace drillwise::scheduler
