// A NeetCode sync end to end: the sync log row, the GitHub history read, the provider
// run with its progress reports and stop requests, the switch to the signed-in account's
// data set, and the save. Also the save of a result that the tablet's own NeetCode
// connector produced.
//
// Runs on the caller's thread and connection and holds no lock of its own; the endpoints
// allow one practice-site sync at a time.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/providers/base.h"
#include "app/services/sync_apply.h"
#include "platform/sqlite.h"

namespace drillwise::services {

// What a run returns: the save's summary plus the result's errors and notes and the
// status written to the sync log.
struct RunSummary {
    SyncSummary summary;
    std::vector<std::string> errors;
    std::vector<std::string> notes;
    std::string status;    // "ok", "partial" or "error"
    bool stopped = false;  // the user's stop request ended the reading; what was read is saved

    // The summary's keys, then "errors", "notes" and "status".
    nlohmann::ordered_json to_json() const;
};

// The backfill limit of a full import: in effect no limit.
inline constexpr int FULL_BACKFILL_LIMIT = 1'000'000;

// Runs a NeetCode sync of the `target_list` setting through `provider`, reporting to the
// process-wide progress record (begun as "NeetCode sync" and ended whatever happens).
// A regular run reads the submission history of at most `backfill_per_sync` solved
// problems whose history is missing or stale; a full import reads every problem's.
//
// A stop request reaches the provider at its next report or at once in any wait; it
// raises providers::SyncCancelled out of the run, which is logged as "cancelled"
// ("Stopped by user."), saving nothing, unless the provider kept what it had read (the
// summary is then `stopped`). Any other failure is logged as "error" with its text
// and raised on. Once the provider has returned, a late stop request no longer aborts
// saving, and a stopped run skips the repository read that would follow. Provider-level
// errors in the result do not raise: the result is saved and the run ends "partial" or
// "error".
RunSummary run_sync(db::Connection& conn, providers::ProgressProvider& provider, bool full_backfill = false);

// Saves a result made elsewhere with the same bookkeeping, but without a provider run,
// progress record, GitHub read or history stamps, and queues an account upload
// (CloudExchange::local_change). A failure closes the log row as "error" and is raised
// on. (A run of run_sync is queued by its caller, run_practice_sync.)
RunSummary apply_native_neetcode_sync(db::Connection& conn, const providers::SyncResult& result);

}  // namespace drillwise::services
