// Study activity by local date: one unit per in-app review and one per problem's first
// solve. Sync runs, later submissions and page visits are not activity.
#pragma once

#include <cstdint>
#include <map>

#include "app/clock.h"
#include "platform/sqlite.h"

namespace drillwise::stats {

// Local date (LOCAL_TZ) -> activity count, over all time. Every `reviewed_at` of
// `reviews` and every set `first_success_at` of `progress` adds one on its local date (a
// timestamp without offset counts as UTC); empty timestamps are skipped. The reviews are
// read from their running totals per local date (db/review_totals.h) when those are
// counted at LOCAL_TZ, so the cost follows the number of active days, not of reviews;
// otherwise every review is read. Raises BadTimestamp for a stored timestamp that is not
// ISO 8601, DbError on a database failure.
std::map<Date, int64_t> _activity_dates(db::Connection& conn);

// ---- Internal steps, exposed for tests ------------------------------------------------

// The same map counted from every review and first solve, without the running totals.
// Raises as _activity_dates.
std::map<Date, int64_t> _count_activity_dates(db::Connection& conn);

}  // namespace drillwise::stats
