// Questions about the problem catalog as a whole that the endpoints ask before they act.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::services {

// True when the catalog holds no problem yet (no NeetCode list was ever synced). Read-only.
bool catalog_empty(db::Connection& conn);

// The catalog's patterns (categories), each once, in order; the filters offer them.
std::vector<std::string> catalog_patterns(db::Connection& conn);

// How many cards still rest on an estimated solve date (no review of their own yet), and
// how many problems are solved: what the offer to read the full history counts.
struct HistoryDateCounts {
    int64_t estimated = 0;
    int64_t solved = 0;
};
HistoryDateCounts history_date_counts(db::Connection& conn);

}  // namespace drillwise::services
