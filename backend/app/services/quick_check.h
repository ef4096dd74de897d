// The quick check: a light look at the user's GitHub sync repository for accepted
// submissions made since the last look, between full syncs and without a browser. Pages
// run it before they render (on the desktop only); the tablet, which cannot run git,
// hands over the commits it fetched itself.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/providers/base.h"
#include "platform/sqlite.h"

namespace drillwise::services {

// Reads the repository of the `github_repo_url` setting and records its submissions,
// raising prompts for fresh activity, then gives newly solved problems their cards;
// commits. Returns the number of new prompts ("new_submission" ones plus "newly_solved"
// ones raised in this pass). Returns 0 at once, reading nothing, when no repository is
// set or the last check (`last_quick_check_at`) was less than `min_interval_minutes`
// ago; otherwise the time of this check is committed before the repository is read, so
// a slow or failing read still counts. Repository failures are not reported (they only
// leave nothing to record); a database failure rolls the check's writes back and raises
// DbError.
int quick_check(db::Connection& conn, int min_interval_minutes = 2);

// The result of a tablet check.
struct CheckSummary {
    int64_t submissions_seen = 0;      // handed in
    int64_t submissions_ingested = 0;  // new submissions rows
    int64_t submission_events = 0;     // "new_submission" prompts created
    int64_t newly_solved_events = 0;   // "newly_solved" prompts raised in this pass
    int64_t review_states_initialized = 0;
    int64_t review_states_upgraded = 0;

    // The keys above in this order.
    nlohmann::ordered_json to_json() const;
};

// Records submissions the tablet read from the repository itself, the way the quick
// check records its own, commits, and queues an account upload
// (CloudExchange::local_change). A database failure rolls back and raises DbError.
CheckSummary apply_native_github_check(db::Connection& conn, const std::vector<providers::RemoteSubmission>& subs);

}  // namespace drillwise::services
