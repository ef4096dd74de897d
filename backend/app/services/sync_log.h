// The sync log's bookkeeping shared by the practice-site syncs: one row per run, "running"
// from its start until it is closed with its status, summary and errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::services {

// Inserts a "running" row started now, commits, and returns its id.
int64_t open_sync_log(db::Connection& conn);
// The same with the start time the run took itself (the LeetCode sync compares later
// prompts against it).
int64_t open_sync_log(db::Connection& conn, const std::string& started_at);

// The errors as the log stores them: joined by a line feed, nullopt when there are none.
std::optional<std::string> joined_errors(const std::vector<std::string>& errors);

// Closes the row with `status`, the summary JSON text and the errors (not committed).
void close_sync_log(db::Connection& conn, int64_t log_id, const std::string& status, const std::string& summary_json,
                    const std::vector<std::string>& errors);

// Closes the row of a run that failed: whatever the run had not committed is rolled back
// first, so the row never claims a save that did not happen; then the status and error
// are written and committed. Never raises (the run's own failure is the one to report).
void fail_sync_log(db::Connection& conn, int64_t log_id, const std::string& status, const std::string& error);

}  // namespace drillwise::services
