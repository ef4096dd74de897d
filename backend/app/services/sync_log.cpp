/*
 * Writes one sync_log row per run in two steps: an insert with status 'running', then an update by
 * id. The insert is committed at once, so the row outlives a later rollback. close_sync_log leaves
 * its commit to the caller, while fail_sync_log rolls back, writes and commits by itself.
 */
#include "app/services/sync_log.h"

#include "app/db.h"
#include "platform/event_log.h"

namespace drillwise::services {

int64_t open_sync_log(db::Connection& conn) { return open_sync_log(conn, db::utcnow_iso()); }

int64_t open_sync_log(db::Connection& conn, const std::string& started_at) {
    conn.execute("INSERT INTO sync_log (started_at, status) VALUES (?, 'running')", {started_at});
    // Read before any other insert on this connection, which could change the value.
    int64_t id = conn.last_insert_rowid();
    conn.commit();
    return id;
}

std::optional<std::string> joined_errors(const std::vector<std::string>& errors) {
    if (errors.empty()) return std::nullopt;
    std::string out;
    // The separator goes before each error except the first, so "a" and "b" give "a\nb" with no
    // trailing line feed.
    for (size_t i = 0; i < errors.size(); ++i) out += (i ? "\n" : "") + errors[i];
    return out;
}

void close_sync_log(db::Connection& conn, int64_t log_id, const std::string& status, const std::string& summary_json,
                    const std::vector<std::string>& errors) {
    conn.execute("UPDATE sync_log SET finished_at = ?, status = ?, summary = ?, error = ? WHERE id = ?",
                 {db::utcnow_iso(), status, summary_json, joined_errors(errors), log_id});
    platform::log_line("practice sync " + std::to_string(log_id) + ": " + status +
                       (errors.empty() ? "" : " (" + *joined_errors(errors) + ")"));
}

void fail_sync_log(db::Connection& conn, int64_t log_id, const std::string& status, const std::string& error) {
    platform::log_line("practice sync " + std::to_string(log_id) + ": " + status + " (" + error + ")");
    try {
        conn.rollback();
        // Leaves the summary column untouched, unlike close_sync_log.
        conn.execute("UPDATE sync_log SET finished_at = ?, status = ?, error = ? WHERE id = ?",
                     {db::utcnow_iso(), status, error, log_id});
        conn.commit();
    } catch (const std::exception&) {
        // The original failure is the one worth reporting; this row stays "running".
    }
}

}  // namespace drillwise::services
