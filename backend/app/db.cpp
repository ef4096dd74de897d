#include "app/db.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/clock.h"
#include "app/config.h"
#include "app/newer_database.h"
#include "app/review_totals.h"
#include "app/schema.sql.h"

namespace drillwise::db {

namespace {

std::vector<std::string> _columns(Connection& conn, const char* table) {
    std::vector<std::string> cols;
    for (const auto& row : conn.query(std::string("PRAGMA table_info(") + table + ")"))
        cols.push_back(row["name"].as_text());
    return cols;
}

bool _has(const std::vector<std::string>& cols, const char* name) {
    return std::find(cols.begin(), cols.end(), name) != cols.end();
}

// The column steps, in the order older files met them; each acts only when its column is
// missing, so a file half-way between versions ends up like any other.
void _add_missing_columns(Connection& conn) {
    auto review_cols = _columns(conn, "reviews");
    if (!_has(review_cols, "cloud_id")) {
        conn.execute("ALTER TABLE reviews ADD COLUMN cloud_id TEXT");
        conn.execute("CREATE UNIQUE INDEX IF NOT EXISTS reviews_cloud_id ON reviews (cloud_id)");
    }
    if (!_has(review_cols, "help_level")) conn.execute("ALTER TABLE reviews ADD COLUMN help_level TEXT");
    if (!_has(_columns(conn, "submissions"), "cloud_id")) {
        conn.execute("ALTER TABLE submissions ADD COLUMN cloud_id TEXT");
        conn.execute("CREATE UNIQUE INDEX IF NOT EXISTS submissions_cloud_id ON submissions (cloud_id)");
    }
    if (!_has(_columns(conn, "progress"), "history_synced_at"))
        conn.execute("ALTER TABLE progress ADD COLUMN history_synced_at TEXT");
    if (!_has(_columns(conn, "review_state"), "init_last_at"))
        conn.execute("ALTER TABLE review_state ADD COLUMN init_last_at TEXT");
    // The pages' per-problem and per-day reads of `reviews` (the newest review of a
    // problem, "has this problem any review", reviews since local midnight).
    conn.execute("CREATE INDEX IF NOT EXISTS reviews_problem_reviewed_at ON reviews (problem_id, reviewed_at)");
    conn.execute("CREATE INDEX IF NOT EXISTS reviews_reviewed_at ON reviews (reviewed_at)");
    // Version 6: the search of Problems and Reviews reads only the reviews that have a
    // note, not every review, on every keystroke.
    conn.execute(
        "CREATE INDEX IF NOT EXISTS reviews_with_note ON reviews (problem_id) WHERE note IS NOT NULL AND note <> ''");
}

void _refuse_newer(int version) {
    if (version > SCHEMA_VERSION) throw NewerDatabase(version);
}

// Brings the file to SCHEMA_VERSION in one transaction under the write lock, so two
// connections that both found an old version never run a step twice. A file from a newer
// version is refused untouched (NewerDatabase), before even its journal mode is set.
void _upgrade(Connection& conn) {
    _refuse_newer(conn.scalar("PRAGMA user_version").as_int());
    // Readers never wait for a writer's commit and a writer never waits for readers, so
    // a rating never fails behind page loads. The mode is kept in the file; it cannot be
    // switched inside a transaction. Copies of the file must go through SQLite's online
    // backup (which reads the WAL too), never a plain file copy.
    conn.execute("PRAGMA journal_mode = WAL");
    conn.begin_write();
    try {
        const int version = conn.scalar("PRAGMA user_version").as_int();
        if (version == SCHEMA_VERSION) {
            conn.rollback();
            return;
        }
        _refuse_newer(version);
        const bool fresh = conn.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'problems'")
                               .as_int() == 0;
        conn.execute_script(SCHEMA_SQL);
        _add_missing_columns(conn);
        // Version 4: running totals of the reviews, counted once from what is there.
        install_review_totals(conn);
        // A new file holds no cards seeded under the old grading.
        if (fresh) put_setting(conn, "fsrs_init_grade", "hard");
        conn.execute("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
        conn.commit();
    } catch (...) {
        conn.rollback();
        throw;
    }
}

// The thread's kept connection to the file when it has one, so a request does not pay
// for opening the file and reading the schema again. Only the app's own database is
// kept: any other file (a snapshot being staged, a copy) is closed when its user is done
// with it, so nothing holds it open once it is moved or deleted.
Connection _open(const std::string& path) {
    if (path != config::config().DB_PATH.string()) return Connection(path);
    try {
        return Connection::open_kept(path);
    } catch (const DbError&) {
        // The data directory may have been deleted while the server ran; make it again
        // and retry once, so a request never fails for a folder the backend owns.
        if (std::filesystem::exists(std::filesystem::path(path).parent_path())) throw;
        config::ensure_dirs();
        return Connection::open_kept(path);
    }
}

}  // namespace

NewerDatabase::NewerDatabase(int found)
    : DbError(1 /* SQLITE_ERROR */, "This database was made by a newer Drillwise (data version " +
                                        std::to_string(found) + "); update Drillwise to open it."),
      version(found) {}

std::string utcnow_iso() { return to_iso(now_utc()); }

Connection connect(const std::optional<std::string>& path) {
    Connection conn = _open(path ? *path : config::config().DB_PATH.string());
    if (!conn.reused()) {
        conn.execute("PRAGMA synchronous = FULL");
        // A REPLACE that removes a review must run the review totals' removal trigger like
        // any other delete.
        conn.execute("PRAGMA recursive_triggers = ON");
    }
    if (conn.scalar("PRAGMA user_version").as_int() != SCHEMA_VERSION) _upgrade(conn);
    return conn;
}

std::string get_setting(Connection& conn, const std::string& key) {
    auto row = conn.query_one("SELECT value FROM settings WHERE key = ?", {key});
    if (row) return (*row)[0].text_or_empty();
    return config::default_setting(key);
}

void put_setting(Connection& conn, const std::string& key, const std::string& value) {
    conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", {key, value});
}

void set_setting(Connection& conn, const std::string& key, const std::string& value) {
    put_setting(conn, key, value);
    conn.commit();
}

std::map<std::string, std::string> get_all_settings(Connection& conn) {
    std::map<std::string, std::string> all(config::DEFAULT_SETTINGS().begin(), config::DEFAULT_SETTINGS().end());
    for (const auto& row : conn.query("SELECT key, value FROM settings")) all[row[0].as_text()] = row[1].text_or_empty();
    return all;
}

}  // namespace drillwise::db
