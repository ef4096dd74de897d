// How many cards rest on estimated dates (a solved problem whose solve date no source has
// shown yet) and what reads the real ones: each regular sync reads `backfill_per_sync`
// histories, and a full import reads every solved problem's at once, for which the pages
// give the expected time.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sqlite.h"

namespace drillwise::web {

// Seconds a full import spends per solved problem: the provider opens each problem's
// Submissions tab one after the other, at the site's pace (21 problems took about two
// minutes on a NeetCode-like site).
inline constexpr int64_t HISTORY_READ_SECONDS_PER_PROBLEM = 6;

struct HistoryRead {
    int64_t estimated = 0;  // cards spread over the onboarding window, never reviewed
    int64_t solved = 0;     // solved problems: what a full import reads
    int64_t per_sync = 0;   // the backfill_per_sync setting
};

// The figures now. Raises DbError on a database failure.
HistoryRead history_read(db::Connection& conn);

// "under a minute", "about 1 minute", "about 3 minutes" for reading `problems` histories.
std::string history_read_time(int64_t problems);

// What Today and the onboarding page show: `estimated` with its line, `offer` ("Read all
// 21 solved problems' dates now: about 2 minutes"), `shown` when any card is estimated.
nlohmann::json history_read_context(const HistoryRead& read);

}  // namespace drillwise::web
