// Choosing new problems: the unsolved problems of the target list in the list's own
// order, with Hard problems spaced out so that a day holds a second Hard only when the
// list offers nothing easier close behind it.
#pragma once

#include <cstdint>
#include <vector>

#include "app/scheduler/plan_settings.h"
#include "app/scheduler/pace.h"
#include "app/scheduler/plan_items.h"
#include "platform/sqlite.h"

namespace drillwise::scheduler {

// Up to `count` unsolved problems (solved_status 0 or no progress row) of the target
// list, by their position in that list (problems without a position last, ties by id).
// A Hard candidate is deferred while a Hard one is already picked and one of the next
// three candidates is not Hard; deferred ones are picked, oldest first, once the list
// runs out. The why of each pick follows from its place, its difficulty and whether
// `pace` has a deadline. `count` <= 0 gives an empty list. Raises DbError.
std::vector<NewItem> select_new_problems(db::Connection& conn, const PlanSettings& settings, int64_t count,
                                         const PaceInfo& pace);

}  // namespace drillwise::scheduler
