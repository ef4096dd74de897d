#include "app/db.h"

#include <algorithm>
#include <vector>

#include "app/clock.h"
#include "app/config.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/schema.sql.h"

namespace drillwise::db {

namespace {

constexpr int SCHEMA_TABLE_COUNT = 13;

std::vector<std::string> _columns(Connection& conn, const char* table) {
    std::vector<std::string> cols;
    for (const auto& row : conn.query(std::string("PRAGMA table_info(") + table + ")"))
        cols.push_back(row["name"].as_text());
    return cols;
}

bool _has(const std::vector<std::string>& cols, const char* name) {
    return std::find(cols.begin(), cols.end(), name) != cols.end();
}

void _run_schema(Connection& conn) {
    // Creating tables takes the write lock even when they exist; every request opens a
    // connection, so skip the script when the file already has every table.
    auto present = conn.scalar(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('problems', 'progress', "
        "'submissions', 'review_state', 'reviews', 'pending_events', 'settings', 'sync_log', "
        "'cloud_sync_entities', 'cloud_sync_outbox', 'cloud_sync_state', 'cloud_sync_versions', "
        "'sqlite_sequence')");
    auto index = conn.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'cloud_sync_outbox_status'");
    if (present.as_int() == SCHEMA_TABLE_COUNT && index.as_int() == 1) return;
    conn.execute_script(SCHEMA_SQL);
    conn.commit();
}

// Cards that were seeded from solve history before solves were graded Hard are rebuilt
// once from the stored solve dates; cards the user has reviewed are left alone.
void _regrade_history_cards(Connection& conn) {
    if (get_setting(conn, "fsrs_init_grade") == "hard") return;
    auto rows = conn.query(
        "SELECT rs.problem_id, p.first_success_at, p.last_success_at FROM review_state rs "
        "JOIN progress p ON p.problem_id = rs.problem_id "
        "WHERE p.first_success_at IS NOT NULL "
        "AND NOT EXISTS (SELECT 1 FROM reviews r WHERE r.problem_id = rs.problem_id)");
    for (const auto& row : rows) {
        const std::string first_text = row["first_success_at"].as_text();
        auto last_text = row["last_success_at"].opt_text();
        DateTime first = parse_iso_strict(first_text);
        std::optional<DateTime> last;
        if (last_text) last = parse_iso_strict(*last_text);
        auto outcome = scheduler::init_from_history(first, last);
        conn.execute(
            "UPDATE review_state SET card_json = ?, due_at = ?, historical_date_known = 1, "
            "init_case = 'exact_history', init_last_at = ? WHERE problem_id = ?",
            {outcome.card_json, to_iso(outcome.due_at), last_text ? *last_text : first_text,
             row["problem_id"].as_int()});
    }
    set_setting(conn, "fsrs_init_grade", "hard");
}

// Indexes for the pages' per-problem and per-day reads of `reviews` (the newest review
// of a problem, "has this problem any review", reviews since local midnight). Created
// only when missing, so a connection that finds them takes no write lock.
void _ensure_query_indexes(Connection& conn) {
    auto present = conn.scalar(
        "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
        "('reviews_problem_reviewed_at', 'reviews_reviewed_at')");
    if (present.as_int() == 2) return;
    conn.execute("CREATE INDEX IF NOT EXISTS reviews_problem_reviewed_at ON reviews (problem_id, reviewed_at)");
    conn.execute("CREATE INDEX IF NOT EXISTS reviews_reviewed_at ON reviews (reviewed_at)");
    conn.commit();
}

void _migrate(Connection& conn) {
    auto review_cols = _columns(conn, "reviews");
    if (!_has(review_cols, "cloud_id")) {
        conn.execute("ALTER TABLE reviews ADD COLUMN cloud_id TEXT");
        conn.execute("CREATE UNIQUE INDEX IF NOT EXISTS reviews_cloud_id ON reviews (cloud_id)");
        conn.commit();
    }
    if (!_has(review_cols, "help_level")) {
        conn.execute("ALTER TABLE reviews ADD COLUMN help_level TEXT");
        conn.commit();
    }
    if (!_has(_columns(conn, "submissions"), "cloud_id")) {
        conn.execute("ALTER TABLE submissions ADD COLUMN cloud_id TEXT");
        conn.execute("CREATE UNIQUE INDEX IF NOT EXISTS submissions_cloud_id ON submissions (cloud_id)");
        conn.commit();
    }
    if (!_has(_columns(conn, "progress"), "history_synced_at")) {
        conn.execute("ALTER TABLE progress ADD COLUMN history_synced_at TEXT");
        conn.commit();
    }
    if (!_has(_columns(conn, "review_state"), "init_last_at")) {
        conn.execute("ALTER TABLE review_state ADD COLUMN init_last_at TEXT");
        conn.commit();
    }
    _ensure_query_indexes(conn);
    _regrade_history_cards(conn);
}

}  // namespace

std::string utcnow_iso() { return to_iso(now_utc()); }

Connection connect(const std::optional<std::string>& path) {
    config::ensure_dirs();
    Connection conn(path ? *path : config::config().DB_PATH.string());
    _run_schema(conn);
    _migrate(conn);
    return conn;
}

std::string get_setting(Connection& conn, const std::string& key) {
    auto row = conn.query_one("SELECT value FROM settings WHERE key = ?", {key});
    if (row) return (*row)[0].text_or_empty();
    for (const auto& [k, v] : config::DEFAULT_SETTINGS())
        if (k == key) return v;
    return "";
}

void set_setting(Connection& conn, const std::string& key, const std::string& value) {
    conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", {key, value});
    conn.commit();
}

std::map<std::string, std::string> get_all_settings(Connection& conn) {
    std::map<std::string, std::string> all(config::DEFAULT_SETTINGS().begin(), config::DEFAULT_SETTINGS().end());
    for (const auto& row : conn.query("SELECT key, value FROM settings")) all[row[0].as_text()] = row[1].text_or_empty();
    return all;
}

}  // namespace drillwise::db
