/*
 * Finds the longest run in one ascending pass over the dates, then counts the current run
 * backwards from today.
 */
#include "app/stats/streaks.h"

#include <algorithm>

namespace drillwise::stats {

Streaks _streaks(const std::map<Date, int64_t>& activity, Date today) {
    Streaks s;
    std::optional<Date> previous;
    int64_t run = 0;
    for (const auto& [day, count] : activity) {  // ascending dates
        if (count <= 0) continue;
        run = previous && day.days == previous->days + 1 ? run + 1 : 1;
        s.longest = std::max(s.longest, run);
        previous = day;
    }
    auto active = [&](Date d) {
        auto it = activity.find(d);
        return it != activity.end() && it->second > 0;
    };
    // An idle today does not break the streak yet: with days 10 and 11 active and today 12,
    // counting starts at 11 and gives 2.
    Date d = active(today) ? today : Date{today.days - 1};
    while (active(d)) {
        ++s.current;
        --d.days;
    }
    return s;
}

}  // namespace drillwise::stats
