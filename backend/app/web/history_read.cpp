/*
 * Counts the cards on estimated dates and words the offer to read the real ones. history_read
 * collects the figures from the database, and history_read_context turns them into page text,
 * using history_read_time for the expected duration.
 */
#include "app/web/history_read.h"

#include <algorithm>

#include "app/db.h"
#include "app/numbers.h"
#include "app/services/catalog_queries.h"

namespace drillwise::web {

HistoryRead history_read(db::Connection& conn) {
    const services::HistoryDateCounts counts = services::history_date_counts(conn);
    HistoryRead out;
    out.estimated = counts.estimated;
    out.solved = counts.solved;
    // Text that is no number counts as 12 and a negative number as 0. A stored 0 stays 0, which
    // selects the "read none" sentence below.
    out.per_sync = std::max<int64_t>(0, parse_int(db::get_setting(conn, "backfill_per_sync")).value_or(12));
    return out;
}

std::string history_read_time(int64_t problems) {
    const int64_t seconds = std::max<int64_t>(0, problems) * HISTORY_READ_SECONDS_PER_PROBLEM;
    if (seconds < 60) return "under a minute";
    // Adding 30 rounds to the nearest minute: 21 problems take 126 seconds, and 156 / 60 gives 2.
    // Nine problems take 54 seconds and have already returned above.
    const int64_t minutes = (seconds + 30) / 60;
    return "about " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

nlohmann::json history_read_context(const HistoryRead& read) {
    const bool shown = read.estimated > 0;
    std::string line;
    if (shown) {
        line = std::to_string(read.estimated) + (read.estimated == 1 ? " card rests" : " cards rest") +
               " on estimated dates: no solve date was read for " + (read.estimated == 1 ? "it" : "them") + " yet. ";
        line += read.per_sync > 0 ? "Each sync reads the real dates of " + std::to_string(read.per_sync) + " more."
                                  : "Regular syncs read none (Settings: submission histories per sync is 0).";
    }
    const std::string problems =
        std::to_string(read.solved) + (read.solved == 1 ? " solved problem's" : " solved problems'");
    // The offer counts solved problems, not estimated cards, because a full import reads them all.
    // It is filled in even when nothing is estimated, so a page must look at "shown" first.
    return {{"shown", shown},
            {"estimated", read.estimated},
            {"line", line},
            {"offer", "Read all " + problems + " dates now: " + history_read_time(read.solved)}};
}

}  // namespace drillwise::web
