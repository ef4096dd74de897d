// Streaks of consecutive active days.
#pragma once

#include <cstdint>
#include <map>

#include "app/clock.h"

namespace drillwise::stats {

struct Streaks {
    int64_t current = 0;  // consecutive active days ending today, or yesterday when today is idle
    int64_t longest = 0;  // longest run of consecutive active dates ever
};

// Streaks over the active dates, the keys of `activity` whose count is above 0. A streak
// survives until the end of the day after its last active day. Pure; thread-safe.
Streaks _streaks(const std::map<Date, int64_t>& activity, Date today);

}  // namespace drillwise::stats
