#include "app/review_totals.h"

#include <cctype>
#include <string>
#include <string_view>

#include "app/clock.h"

namespace drillwise::db {

namespace {

constexpr const char* TABLES_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS review_totals (
    problem_id INTEGER PRIMARY KEY,
    reviews INTEGER NOT NULL,
    again INTEGER NOT NULL,
    hard INTEGER NOT NULL,
    good INTEGER NOT NULL,
    easy INTEGER NOT NULL,
    last_review_id INTEGER,
    last_reviewed_at TEXT,
    last_rating TEXT
);
CREATE TABLE IF NOT EXISTS review_days (
    day INTEGER PRIMARY KEY,
    reviews INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS review_days_zone (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    offset_s INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS failure_reason_totals (
    failure_reason TEXT PRIMARY KEY,
    reviews INTEGER NOT NULL
);
)SQL";

// What a review adds to the totals and what it takes away again, `R.` standing for the
// row (NEW. or OLD.); a change of a review takes its old values away and adds its new
// ones. Every connection parses these on its first statement, so they are kept to a few
// short statements: counts that fall to 0 stay as rows of 0 (readers skip them), and the
// newest review is recounted from the (problem_id, reviewed_at) index, whose entries end
// with the id, only when a review goes.
constexpr const char* ADD_SQL = R"SQL(
INSERT INTO review_totals VALUES (R.problem_id, 1, R.rating = 'again', R.rating = 'hard', R.rating = 'good',
  R.rating = 'easy', R.id, R.reviewed_at, R.rating)
ON CONFLICT DO UPDATE SET reviews = reviews + 1, again = again + excluded.again, hard = hard + excluded.hard,
  good = good + excluded.good, easy = easy + excluded.easy;
UPDATE review_totals SET last_review_id = R.id, last_reviewed_at = R.reviewed_at, last_rating = R.rating
WHERE problem_id = R.problem_id AND (last_review_id IS NULL OR (R.reviewed_at, R.id) > (last_reviewed_at, last_review_id));
INSERT INTO review_days VALUES (LOCAL_DAY(R.reviewed_at, (SELECT offset_s FROM review_days_zone)), 1)
ON CONFLICT DO UPDATE SET reviews = reviews + 1;
INSERT INTO failure_reason_totals SELECT R.failure_reason, 1 WHERE R.failure_reason <> ''
ON CONFLICT DO UPDATE SET reviews = reviews + 1;
)SQL";

constexpr const char* REMOVE_SQL = R"SQL(
UPDATE review_totals SET reviews = reviews - 1, again = again - (R.rating = 'again'),
  hard = hard - (R.rating = 'hard'), good = good - (R.rating = 'good'), easy = easy - (R.rating = 'easy'),
  (last_review_id, last_reviewed_at, last_rating) = (SELECT id, reviewed_at, rating FROM reviews
    WHERE problem_id = R.problem_id ORDER BY reviewed_at DESC, id DESC LIMIT 1)
WHERE problem_id = R.problem_id;
UPDATE review_days SET reviews = reviews - 1
WHERE day = LOCAL_DAY(R.reviewed_at, (SELECT offset_s FROM review_days_zone));
UPDATE failure_reason_totals SET reviews = reviews - 1 WHERE failure_reason = R.failure_reason;
)SQL";

// The local date of the text `at` at the UTC offset `offset` (both SQL expressions) as
// days since 1970-01-01, in SQLite's own date functions so that any SQLite (an outside
// shell included) can run the triggers: NO_DAY for null or empty text, UNREADABLE_DAY for
// text that is no ISO 8601 date and time. SQLite reads a trailing offset (+01:00, Z) and
// takes a text without one as UTC; the division rounds down, also before 1970.
std::string _local_day_sql(const std::string& at, const std::string& offset) {
    const std::string seconds = "(CAST(strftime('%s', " + at + ") AS INTEGER) + " + offset + ")";
    return "(CASE WHEN " + at + " IS NULL OR " + at + " = '' THEN " + std::to_string(NO_DAY) +
           " WHEN " + at + " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' THEN COALESCE((" + seconds +
           " - ((" + seconds + " % 86400) + 86400) % 86400) / 86400, " + std::to_string(UNREADABLE_DAY) +
           ") ELSE " + std::to_string(UNREADABLE_DAY) + " END)";
}

// `sql` with every "R." read as "`row`." and every LOCAL_DAY(at, offset) written out.
std::string _for_row(std::string_view sql, std::string_view row) {
    std::string out;
    for (size_t i = 0; i < sql.size(); ++i) {
        const bool word_start = i == 0 || !(std::isalnum(static_cast<unsigned char>(sql[i - 1])) || sql[i - 1] == '_');
        if (sql[i] == 'R' && word_start && i + 1 < sql.size() && sql[i + 1] == '.') {
            out += row;
            continue;
        }
        out += sql[i];
    }
    const std::string call = "LOCAL_DAY(";
    for (size_t at = out.find(call); at != std::string::npos; at = out.find(call, at)) {
        // Arguments: a column, then a parenthesised subquery; split at the first comma.
        const size_t comma = out.find(", ", at);
        size_t depth = 1, end = comma + 2;
        for (; end < out.size() && depth > 0; ++end) depth += out[end] == '(' ? 1 : out[end] == ')' ? -1 : 0;
        const std::string text = out.substr(at + call.size(), comma - at - call.size());
        const std::string offset = out.substr(comma + 2, end - 1 - (comma + 2));
        const std::string expanded = _local_day_sql(text, offset);
        out.replace(at, end - at, expanded);
        at += expanded.size();
    }
    return out;
}

std::string _triggers_sql() {
    return "CREATE TRIGGER IF NOT EXISTS reviews_totals_insert AFTER INSERT ON reviews BEGIN" +
           _for_row(ADD_SQL, "NEW") + "END;\n" +
           "CREATE TRIGGER IF NOT EXISTS reviews_totals_delete AFTER DELETE ON reviews BEGIN" +
           _for_row(REMOVE_SQL, "OLD") + "END;\n" +
           "CREATE TRIGGER IF NOT EXISTS reviews_totals_update "
           "AFTER UPDATE OF id, problem_id, reviewed_at, rating, failure_reason ON reviews BEGIN" +
           _for_row(REMOVE_SQL, "OLD") + _for_row(ADD_SQL, "NEW") + "END;\n";
}

void _count_days(Connection& conn) {
    conn.execute("DELETE FROM review_days");
    conn.execute("INSERT OR REPLACE INTO review_days_zone (id, offset_s) VALUES (1, ?)", {local_tz()});
    conn.execute(
        "INSERT INTO review_days (day, reviews) "
        "SELECT " + _local_day_sql("reviewed_at", "?1") + " AS day, COUNT(*) FROM reviews GROUP BY day",
        {local_tz()});
}

}  // namespace

void install_review_totals(Connection& conn) {
    conn.execute_script(TABLES_SQL);
    conn.execute_script(_triggers_sql());
    rebuild_review_totals(conn);
}

void rebuild_review_totals(Connection& conn) {
    conn.execute("DELETE FROM review_totals");
    conn.execute(
        "INSERT INTO review_totals (problem_id, reviews, again, hard, good, easy) "
        "SELECT problem_id, COUNT(*), SUM(rating = 'again'), SUM(rating = 'hard'), SUM(rating = 'good'), "
        "SUM(rating = 'easy') FROM reviews GROUP BY problem_id");
    conn.execute(
        "UPDATE review_totals SET (last_review_id, last_reviewed_at, last_rating) = "
        "(SELECT id, reviewed_at, rating FROM reviews r WHERE r.problem_id = review_totals.problem_id "
        "ORDER BY reviewed_at DESC, id DESC LIMIT 1)");
    _count_days(conn);
    conn.execute("DELETE FROM failure_reason_totals");
    conn.execute(
        "INSERT INTO failure_reason_totals (failure_reason, reviews) "
        "SELECT failure_reason, COUNT(*) FROM reviews WHERE failure_reason <> '' GROUP BY failure_reason");
}

bool review_days_usable(Connection& conn) {
    return conn
               .scalar("SELECT COALESCE((SELECT offset_s FROM review_days_zone WHERE id = 1) = ?, 0) "
                       "AND NOT EXISTS (SELECT 1 FROM review_days WHERE day = ? AND reviews > 0)",
                       {local_tz(), UNREADABLE_DAY})
               .as_int() != 0;
}

bool rezone_review_days(Connection& conn) {
    return in_write_transaction(conn, [&] {
        auto zone = conn.scalar("SELECT offset_s FROM review_days_zone WHERE id = 1");
        if (!zone.is_null() && zone.as_int() == local_tz()) return false;
        _count_days(conn);
        return true;
    });
}

}  // namespace drillwise::db
