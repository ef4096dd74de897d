// Questions about the problem catalog as a whole that the endpoints ask before they act.
#pragma once

#include "platform/sqlite.h"

namespace drillwise::services {

// True when the catalog holds no problem yet (no NeetCode list was ever synced). Read-only.
bool catalog_empty(db::Connection& conn);

}  // namespace drillwise::services
