// The quick check: a cheap look at the user's GitHub sync repository for accepted
// submissions made since the last look, run before pages render.
#pragma once

#include "platform/sqlite.h"

namespace drillwise::services {

// Records new submissions from the GitHub sync repository and raises activity prompts
// for them; commits its own work. Returns the number of new prompts. Returns 0 at once
// when no repository is set or when the last check ran less than two minutes ago.
int quick_check(db::Connection& conn);

}  // namespace drillwise::services
