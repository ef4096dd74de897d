// Reading the sync log, as the pages show it: the newest run, the last runs, and when a
// run last saved something.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::services {

// One row of the sync log.
struct SyncLogEntry {
    std::optional<std::string> started_at;
    std::optional<std::string> finished_at;  // absent while it runs
    std::optional<std::string> status;       // "running", "ok", "partial", "error", "cancelled"
    std::optional<std::string> error;        // the run's errors joined by a line feed
    std::optional<std::string> summary;      // the run summary as JSON text
};

// The newest run (highest id), whatever its status; nullopt when the log is empty.
std::optional<SyncLogEntry> latest_sync_log(db::Connection& conn);

// The newest `limit` runs, newest first.
std::vector<SyncLogEntry> recent_sync_logs(db::Connection& conn, int limit);

// When the newest run that ended "ok" or "partial" finished; nullopt when none did.
std::optional<std::string> last_saved_sync_at(db::Connection& conn);

}  // namespace drillwise::services
