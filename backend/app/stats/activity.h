// Study activity by local date: one unit per in-app review and one per problem's first
// solve. Sync runs, later submissions and page visits are not activity.
#pragma once

#include <cstdint>
#include <map>

#include "app/clock.h"
#include "platform/sqlite.h"

namespace drillwise::stats {

struct ActivityPass {
    std::map<Date, int64_t> dates;              // as _activity_dates
    std::map<int64_t, int64_t> reviews_per_problem;  // problem id -> number of reviews
};

// _activity_dates and the review count of every reviewed problem, from one pass over
// the reviews. Raises as _activity_dates.
ActivityPass _activity_pass(db::Connection& conn);

// ---- Internal steps, exposed for tests ------------------------------------------------

// Local date (LOCAL_TZ) -> activity count, over all time. Every `reviewed_at` of
// `reviews` and every set `first_success_at` of `progress` adds one on its local date (a
// timestamp without offset counts as UTC); empty timestamps are skipped. Raises
// BadTimestamp for a stored timestamp that is not ISO 8601, DbError on a database
// failure.
std::map<Date, int64_t> _activity_dates(db::Connection& conn);

}  // namespace drillwise::stats
