// A LeetCode sync end to end: the provider's fetch (login, problem list, submission pages
// back to the newest one already stored), the matching of LeetCode's problems onto the
// study catalog by title (else slug), the switch to the LeetCode account's data set, and
// the shared save. LeetCode is not a catalog source: its problems outside the catalog
// are ignored.
//
// Runs on the caller's thread and connection; holds no lock (the endpoints allow one
// practice-site sync at a time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/providers/leetcode.h"
#include "app/services/sync_apply.h"
#include "platform/sqlite.h"

namespace drillwise::services {

// What a LeetCode sync returns: the save's summary, the number of LeetCode problems that
// matched the catalog (solved or not), the fetch's errors and the status logged.
struct LeetCodeRunSummary {
    SyncSummary summary;
    int64_t matched_problems = 0;
    std::vector<std::string> errors;
    std::string status;  // "ok", "partial" or "error"

    // The summary's keys, then "matched_problems", "errors" and "status".
    nlohmann::ordered_json to_json() const;
};

// The submission pages of a full LeetCode import: in effect no limit.
inline constexpr int64_t FULL_LEETCODE_PAGES = 1'000'000;

// Runs a LeetCode sync through `provider`, reporting to the process-wide progress record
// (begun as "LeetCode sync", ended whatever happens). A regular sync reads back to the
// newest stored LeetCode submission, at most 15 pages; a full one reads the whole
// history. On the account's first LeetCode sync the "newly_solved" prompts the import
// raised are resolved, so an old history is not announced solve by solve.
//
// A stop request, seen at a report or during any wait, raises providers::SyncCancelled
// (logged "cancelled", "Stopped by user.", nothing saved). A site that cannot be
// reached is logged "error" with the words of its SiteUnreachable ("LeetCode could not
// be reached: …"), any other failure of the fetch as "LeetCode: {failure}"; both are
// raised on. Provider-level errors do not raise: the run ends
// "partial" (the problem list was read) or "error". The log row's summary is JSON whose
// first key is "source": "leetcode".
LeetCodeRunSummary run_leetcode_sync(db::Connection& conn, providers::LeetCodeProvider& provider, bool full = false);

}  // namespace drillwise::services
