/*
 * Reads sync_log rows newest first, ordered by id and not by timestamp. The two entry readers
 * share one column list and one row mapper, since latest_sync_log is the list query with a limit
 * of 1.
 */
#include "app/services/sync_log_queries.h"

namespace drillwise::services {

namespace {

constexpr const char* COLUMNS = "SELECT started_at, finished_at, status, error, summary FROM sync_log ";

// Reads columns by position, so the order in COLUMNS must match the fields of SyncLogEntry.
SyncLogEntry _entry(db::Statement& st) {
    return {st.column(0).opt_text(), st.column(1).opt_text(), st.column(2).opt_text(), st.column(3).opt_text(),
            st.column(4).opt_text()};
}

}  // namespace

std::optional<SyncLogEntry> latest_sync_log(db::Connection& conn) {
    auto logs = recent_sync_logs(conn, 1);
    if (logs.empty()) return std::nullopt;
    return std::move(logs.front());
}

std::vector<SyncLogEntry> recent_sync_logs(db::Connection& conn, int limit) {
    std::vector<SyncLogEntry> out;
    auto st = conn.prepare(std::string(COLUMNS) + "ORDER BY id DESC LIMIT ?");
    // SQLite treats a negative limit as no limit; 0 gives an empty list.
    st.bind({limit});
    while (st.step()) out.push_back(_entry(st));
    return out;
}

std::optional<std::string> last_saved_sync_at(db::Connection& conn) {
    auto row =
        conn.query_one("SELECT finished_at FROM sync_log WHERE status IN ('ok', 'partial') ORDER BY id DESC LIMIT 1");
    if (!row) return std::nullopt;
    return (*row)[0].opt_text();
}

}  // namespace drillwise::services
