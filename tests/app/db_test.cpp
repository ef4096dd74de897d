/*
 * Runs the database layer against real SQLite files, covering creation, upgrade of older files,
 * settings, transactions and timestamp text. Each test that needs a file has its own TempDataDir
 * and opens it through data.connect(), which also brings the schema up to date. The upgrade tests
 * first build an older file in an inner scope, let that connection go, and then connect again. The
 * two helpers below read the schema back from SQLite itself, so the checks see what is in the file
 * and not what the code meant to put there.
 */
#include "app/db.h"

#include <gtest/gtest.h>

#include <set>

#include "app/schema_check.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/services/review_init.h"
#include "support/test_env.h"

using namespace drillwise;
using drillwise::testing::TempDataDir;

namespace {

// Collects the names of one kind of schema object, "table" or "index". SQLite lists its own
// objects here too, such as sqlite_sequence and automatic indexes, so callers test for membership
// and do not compare the whole set.
std::set<std::string> _names(db::Connection& conn, const char* type) {
    std::set<std::string> out;
    for (auto& r : conn.query("SELECT name FROM sqlite_master WHERE type = ?", {type})) out.insert(r[0].as_text());
    return out;
}

std::vector<std::string> _columns(db::Connection& conn, const char* table) {
    std::vector<std::string> out;
    for (auto& r : conn.query(std::string("PRAGMA table_info(") + table + ")")) out.push_back(r["name"].as_text());
    return out;
}

}  // namespace

// Covers the first open of a data directory that does not exist yet: connect has to make the
// directory, the database file and the discovery folder, and leave a complete schema.
TEST(Db, FreshFileGetsEveryTableIndexAndTheRegradeMark) {
    TempDataDir data;
    std::filesystem::remove_all(data.path());  // connect must create the directory itself
    auto conn = data.connect();
    EXPECT_TRUE(std::filesystem::exists(data.path() / "app.db"));
    EXPECT_TRUE(std::filesystem::is_directory(data.path() / "discovery"));
    auto tables = _names(conn, "table");
    for (const char* t : {"problems", "progress", "submissions", "review_state", "reviews", "pending_events",
                          "settings", "sync_log", "cloud_sync_entities", "cloud_sync_outbox", "cloud_sync_state",
                          "cloud_sync_versions"})
        EXPECT_TRUE(tables.count(t)) << t;
    EXPECT_TRUE(_names(conn, "index").count("cloud_sync_outbox_status"));
    // The upgraded old file is held to the same last column further down, so new and upgraded
    // files agree on where help_level stands.
    EXPECT_EQ(_columns(conn, "reviews").back(), "help_level");
    // A new file has no old cards, so it starts with the mark already set to "hard". An upgraded
    // file starts with an empty mark instead.
    EXPECT_EQ(db::get_setting(conn, "fsrs_init_grade"), "hard");
    // SQLite keeps foreign_keys and synchronous per connection, not in the file, so every open has
    // to set them again. The WAL journal mode is the one of the three that stays with the file.
    EXPECT_EQ(conn.scalar("PRAGMA foreign_keys").as_int(), 1);
    EXPECT_EQ(conn.scalar("PRAGMA journal_mode").as_text(), "wal");
    EXPECT_EQ(conn.scalar("PRAGMA synchronous").as_int(), 2) << "FULL";
    EXPECT_EQ(conn.scalar("PRAGMA user_version").as_int(), db::SCHEMA_VERSION);
}

// Upgrades a file written with an early schema. It lacks the cloud tables, cloud_id, help_level
// and init_last_at, and its user_version is still SQLite's default of 0. Problem 1 has a card made
// from its solve dates and no review; problem 2 has a card and one review. The upgrade must add
// what is lacking and keep the rows, and the re-grading may touch only the first card.
TEST(Db, OldFileGainsNewColumnsAndKeepsItsRows) {
    TempDataDir data;
    {
        // Opened directly and not through data.connect(), so that no current schema is created
        // before the old one is in place.
        db::Connection old((data.path() / "app.db").string());
        // The text 'old-card' is not valid JSON on purpose: if it were left in place, both the
        // comparison and the parse further down would fail.
        old.execute_script(R"(
            CREATE TABLE problems (id INTEGER PRIMARY KEY AUTOINCREMENT, slug TEXT NOT NULL UNIQUE,
                title TEXT NOT NULL, difficulty TEXT, category TEXT, url TEXT,
                lists TEXT NOT NULL DEFAULT '[]', list_positions TEXT NOT NULL DEFAULT '{}',
                created_at TEXT, updated_at TEXT);
            CREATE TABLE progress (problem_id INTEGER PRIMARY KEY REFERENCES problems(id),
                solved_status INTEGER NOT NULL DEFAULT 0, first_success_at TEXT, last_success_at TEXT,
                solved_status_source TEXT, first_success_at_source TEXT, last_success_at_source TEXT,
                first_seen_solved_at TEXT, last_synced_at TEXT);
            CREATE TABLE submissions (id INTEGER PRIMARY KEY AUTOINCREMENT,
                problem_id INTEGER NOT NULL REFERENCES problems(id), external_submission_id TEXT,
                submitted_at TEXT, status TEXT, language TEXT, source TEXT NOT NULL DEFAULT 'neetcode',
                created_at TEXT, UNIQUE (problem_id, external_submission_id, submitted_at));
            CREATE TABLE review_state (problem_id INTEGER PRIMARY KEY REFERENCES problems(id),
                card_json TEXT NOT NULL, due_at TEXT NOT NULL,
                historical_date_known INTEGER NOT NULL DEFAULT 0, init_case TEXT, created_at TEXT);
            CREATE TABLE reviews (id INTEGER PRIMARY KEY AUTOINCREMENT,
                problem_id INTEGER NOT NULL REFERENCES problems(id), reviewed_at TEXT NOT NULL,
                rating TEXT NOT NULL, failure_reason TEXT, used_hint INTEGER NOT NULL DEFAULT 0, note TEXT,
                next_due_at TEXT, triggering_submission_id INTEGER REFERENCES submissions(id));
            CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);
            INSERT INTO problems (slug, title) VALUES ('two-integer-sum', 'Two Sum'), ('valid-sudoku', 'Valid Sudoku');
            INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at)
                VALUES (1, 1, '2026-01-05T10:00:00+00:00', '2026-02-01T10:00:00+00:00'),
                       (2, 1, '2026-01-07T10:00:00+00:00', NULL);
            INSERT INTO submissions (problem_id, external_submission_id, submitted_at, status)
                VALUES (1, 'a', '2026-01-05T10:00:00+00:00', 'accepted');
            INSERT INTO review_state (problem_id, card_json, due_at, historical_date_known, init_case)
                VALUES (1, 'old-card', '2026-01-06T10:00:00+00:00', 1, 'exact_history');
            INSERT INTO reviews (problem_id, reviewed_at, rating) VALUES (2, '2026-01-08T10:00:00+00:00', 'good');
        )");
        // Problem 2 gets a well-formed card, since it is expected to stay as it is.
        auto [card, due] = scheduler::new_card_json(std::nullopt);
        old.execute("INSERT INTO review_state (problem_id, card_json, due_at) VALUES (2, ?, ?)", {card, to_iso(due)});
        // An insert opens a transaction, and closing the connection without a commit would drop
        // the row before the upgrade sees it.
        old.commit();
    }
    auto conn = data.connect();
    EXPECT_EQ(conn.scalar("PRAGMA user_version").as_int(), db::SCHEMA_VERSION);
    // Connecting only changes the schema. The empty mark says that the cards are still to be
    // re-graded, which is the separate call that follows.
    EXPECT_EQ(db::get_setting(conn, "fsrs_init_grade"), "") << "an old file waits for the re-grading at start";
    // The result is the number of cards rebuilt: problem 1 counts, while problem 2 is left out
    // because it has a review.
    EXPECT_EQ(services::regrade_history_cards(conn), 1);
    for (const char* t : {"reviews", "submissions"}) {
        auto cols = _columns(conn, t);
        EXPECT_NE(std::find(cols.begin(), cols.end(), "cloud_id"), cols.end()) << t;
    }
    EXPECT_EQ(_columns(conn, "reviews").back(), "help_level");
    auto indexes = _names(conn, "index");
    EXPECT_TRUE(indexes.count("reviews_cloud_id"));
    EXPECT_TRUE(indexes.count("submissions_cloud_id"));
    // The counts match the rows inserted above: two problems, one submission and one review.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM problems").as_int(), 2);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions").as_int(), 1);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM reviews").as_int(), 1);
    EXPECT_EQ(conn.scalar("PRAGMA integrity_check").as_text(), "ok");

    // The unreviewed history card is rebuilt from its dates; the reviewed one is not.
    auto rebuilt = conn.query_one("SELECT * FROM review_state WHERE problem_id = 1");
    EXPECT_NE((*rebuilt)["card_json"].as_text(), "old-card");
    // The card now starts from the last success, 2026-02-01, and not from the first one on
    // 2026-01-05, which the old due date of 2026-01-06 followed by a day.
    EXPECT_EQ((*rebuilt)["init_last_at"].as_text(), "2026-02-01T10:00:00+00:00");
    EXPECT_EQ((*rebuilt)["init_case"].as_text(), "exact_history");
    EXPECT_NO_THROW(scheduler::card_from_json((*rebuilt)["card_json"].as_text()));
    // Parsing the due date and writing it again must give the same text, which shows that it was
    // stored in the form to_iso produces.
    EXPECT_EQ(to_iso(*parse_iso((*rebuilt)["due_at"].as_text())), (*rebuilt)["due_at"].as_text());
    auto reviewed = conn.query_one("SELECT * FROM review_state WHERE problem_id = 2");
    // The upgrade adds init_last_at without filling it, so null here shows that the re-grading
    // passed this card by.
    EXPECT_TRUE((*reviewed)["init_last_at"].is_null());
    // The mark is set once the re-grading is done, and this is what separates the file from its
    // state right after the upgrade.
    EXPECT_EQ(db::get_setting(conn, "fsrs_init_grade"), "hard");

    // A second open and a second re-grading change nothing.
    std::string before = (*rebuilt)["card_json"].as_text();
    // This is a second connection to the same file while the first is still open. With the mark
    // set, the re-grading finds nothing to do and returns 0.
    auto again = data.connect();
    EXPECT_EQ(services::regrade_history_cards(again), 0);
    EXPECT_EQ(again.scalar("SELECT card_json FROM review_state WHERE problem_id = 1").as_text(), before);
}

// Makes a version 5 file by taking a current one, dropping the two card mark tables and lowering
// the version number. Reopening must create both tables again, keep the existing problem and end
// with the same schema as a new file.
TEST(Db, AVersionFiveFileGainsTheCardMarksAndMatchesANewOne) {
    TempDataDir data;
    {
        auto conn = data.connect();
        conn.execute("INSERT INTO problems (slug, title) VALUES ('two-sum', 'Two Sum')");
        conn.execute("DROP TABLE card_marks");
        conn.execute("DROP TABLE card_mark_undo");
        conn.commit();
        // The version number lives in the database file, so the next open reads 5 and runs the
        // upgrade. It is lowered after the commit, when the drops are already in place.
        conn.execute("PRAGMA user_version = 5");
    }
    // Needed before reopening, so that the next connect starts from the changed file and not from
    // a connection that was kept open.
    db::Connection::close_kept();
    auto conn = data.connect();
    // Written as a number on purpose: raising the schema version fails here, so the upgrade from 5
    // gets looked at again.
    EXPECT_EQ(db::SCHEMA_VERSION, 6);
    EXPECT_EQ(conn.scalar("PRAGMA user_version").as_int(), 6);
    const auto tables = _names(conn, "table");
    EXPECT_TRUE(tables.count("card_marks"));
    EXPECT_TRUE(tables.count("card_mark_undo"));
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM problems").as_int(), 1);
    // An empty result means that the schemas match. The dereference in the message is evaluated
    // only when the check fails, and then there is a text to show.
    EXPECT_FALSE(db::schema_difference(conn)) << *db::schema_difference(conn);
}

// A stored date that cannot be read must stop the re-grading with an exception instead of being
// passed over.
TEST(Db, BadStoredTimestampFailsTheRegrade) {
    TempDataDir data;
    {
        auto conn = data.connect();
        conn.execute("INSERT INTO problems (slug, title) VALUES ('a', 'A')");
        conn.execute("INSERT INTO progress (problem_id, first_success_at) VALUES (1, 'last tuesday')");
        conn.execute("INSERT INTO review_state (problem_id, card_json, due_at) VALUES (1, '{}', 'x')");
        // A new file already carries the mark "hard", so it is emptied to make the re-grading run.
        // This call also commits the three inserts above, which would otherwise be lost at the end
        // of the scope.
        db::set_setting(conn, "fsrs_init_grade", "");
    }
    auto conn = data.connect();
    EXPECT_THROW(services::regrade_history_cards(conn), BadTimestamp);
    // As the mark stays empty, the file still counts as not re-graded after the failure.
    EXPECT_EQ(db::get_setting(conn, "fsrs_init_grade"), "") << "nothing written";
}

TEST(Db, SettingsFallBackToDefaults) {
    TempDataDir data;
    auto conn = data.connect();
    EXPECT_EQ(db::get_setting(conn, "deadline"), "");
    EXPECT_EQ(db::get_setting(conn, "max_new_per_day"), "4");
    // An unknown key reads as an empty string and does not throw, so a caller cannot tell it from
    // a setting whose default is empty, such as deadline.
    EXPECT_EQ(db::get_setting(conn, "no_such_key"), "");
    auto all = db::get_all_settings(conn);
    all.erase("fsrs_init_grade");  // written by the first open
    // Copied into a std::map so that both sides have the same type and order. DEFAULT_SETTINGS()
    // is called once for each iterator, so it must return the same container both times.
    std::map<std::string, std::string> defaults(config::DEFAULT_SETTINGS().begin(), config::DEFAULT_SETTINGS().end());
    EXPECT_EQ(all, defaults);
    db::set_setting(conn, "max_new_per_day", "");
    EXPECT_EQ(db::get_setting(conn, "max_new_per_day"), "");  // a stored empty value wins
    db::set_setting(conn, "custom", "x");
    EXPECT_EQ(db::get_all_settings(conn).at("custom"), "x");
}

// Shows who ends a transaction. The first scope closes without a commit and its row is gone; in
// the second, set_setting commits everything pending on the connection, so the problem inserted
// just before it is kept too. Code that calls set_setting halfway through a group of writes
// therefore makes the first half permanent.
TEST(Db, UncommittedWritesVanishAndSetSettingMakesThemDurable) {
    TempDataDir data;
    {
        auto conn = data.connect();
        conn.execute("INSERT INTO problems (slug, title) VALUES ('lost', 'Lost')");
        EXPECT_TRUE(conn.in_transaction());
    }
    {
        auto conn = data.connect();
        EXPECT_EQ(conn.scalar("SELECT count(*) FROM problems").as_int(), 0);
        conn.execute("INSERT INTO problems (slug, title) VALUES ('kept', 'Kept')");
        db::set_setting(conn, "target_list", "blind75");
    }
    auto conn = data.connect();
    EXPECT_EQ(conn.scalar("SELECT slug FROM problems").as_text(), "kept");
    EXPECT_EQ(db::get_setting(conn, "target_list"), "blind75");
}

// A broken constraint has to surface as DbError from execute itself, not later at the commit. The
// first insert refers to problem 99, which does not exist, and so depends on foreign_keys being on
// for this connection.
TEST(Db, ConstraintViolationsFailTheStatement) {
    TempDataDir data;
    auto conn = data.connect();
    EXPECT_THROW(conn.execute("INSERT INTO progress (problem_id) VALUES (99)"), db::DbError);  // foreign key
    conn.execute("INSERT INTO problems (slug, title) VALUES ('a', 'A')");
    // The title differs, but the slug 'a' is already taken, and slugs are unique.
    EXPECT_THROW(conn.execute("INSERT INTO problems (slug, title) VALUES ('a', 'B')"), db::DbError);
    EXPECT_THROW(conn.execute("INSERT INTO cloud_sync_outbox (event_id, account_scope, device_id, entity_type, "
                              "entity_id, operation, revision, occurred_at, payload, created_at) "
                              "VALUES ('e', 's', 'd', 't', 'i', 'merge', 1, 'x', '{}', 'x')"),
                 db::DbError);
}

TEST(Db, UtcnowIsoForm) {
    drillwise::testing::FixedClock clock(*parse_iso("2026-03-01T09:15:00.25+00:00"));
    // A fraction is written with six digits, so .25 becomes .250000; a whole second, as in the
    // next check, has no fraction at all.
    EXPECT_EQ(db::utcnow_iso(), "2026-03-01T09:15:00.250000+00:00");
    // The time is converted and does not keep its offset: 11:15 at +02:00 is 09:15 in UTC.
    clock.set(*parse_iso("2026-03-01T11:15:00+02:00"));
    EXPECT_EQ(db::utcnow_iso(), "2026-03-01T09:15:00+00:00");
}
