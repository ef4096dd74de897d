// Relearning: a solved problem that has a card, a solve date 30 days or more in the past
// and no review in the app at all is treated as forgotten. It stays out of every review
// queue and is served among the new problems as a fresh solve. A problem without any
// solve date is never a candidate: a missing date is no sign that it was forgotten.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/scheduler/plan_items.h"
#include "platform/sqlite.h"

namespace drillwise::scheduler {

inline constexpr int RELEARN_AFTER_DAYS = 30;

// Problem id -> latest solve text (last_success_at, else first_success_at) of every
// relearn candidate at `now`. The cutoff (now - 30 days, UTC ISO text) is compared with
// the stored text as text. Raises DbError on a database failure.
std::map<int64_t, std::string> relearn_candidates(db::Connection& conn, const DateTime& now);

// Up to `count` candidates as NewItems, oldest solve first, each with the why "Solved N
// days ago and never reviewed — treat it as a fresh solve." (N = whole days from the
// solve's local date to `today`). A candidate whose problem is gone is skipped, not
// replaced. `count` <= 0 or no candidates give an empty list. Raises BadTimestamp for a
// solve text that is not ISO 8601.
std::vector<NewItem> _relearn_items(db::Connection& conn, const std::map<int64_t, std::string>& candidates,
                                    Date today, int64_t count);

}  // namespace drillwise::scheduler
