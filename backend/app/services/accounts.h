// Which practice-site account's study data is live, and the wipe of this installation's
// local data.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/sqlite.h"

namespace drillwise::services {

// Deletes every row of local study data and the per-account snapshot and cache folders;
// returns, for problems, progress, reviews and submissions, how many rows each held
// before the wipe. Commits.
std::map<std::string, int64_t> clear_local_cache(db::Connection& conn);

}  // namespace drillwise::services
