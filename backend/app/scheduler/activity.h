// Study activity by local date: one unit per in-app review and one per problem's first
// solve. Sync runs, later submissions and page visits are not activity.
#pragma once

#include <map>

#include "app/clock.h"
#include "platform/sqlite.h"

namespace drillwise::scheduler {

// Local date (LOCAL_TZ) -> activity count, over all time. Every `reviewed_at` of
// `reviews` and every set `first_success_at` of `progress` adds one on its local date (a
// timestamp without offset counts as UTC); empty timestamps are skipped. Raises
// BadTimestamp for a stored timestamp that is not ISO 8601, DbError on a database
// failure.
std::map<Date, int64_t> _activity_dates(db::Connection& conn);

}  // namespace drillwise::scheduler
