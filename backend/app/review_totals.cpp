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
INSERT INTO review_days VALUES (drillwise_local_day(R.reviewed_at, (SELECT offset_s FROM review_days_zone)), 1)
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
WHERE day = drillwise_local_day(R.reviewed_at, (SELECT offset_s FROM review_days_zone));
UPDATE failure_reason_totals SET reviews = reviews - 1 WHERE failure_reason = R.failure_reason;
)SQL";

// `sql` with every "R." read as "`row`.".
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

Value _local_day(const std::vector<Value>& args) {
    const Value& text = args[0];
    if (text.is_null() || (text.is_text() && text.as_text().empty())) return Value(NO_DAY);
    const auto at = text.is_text() ? parse_iso(text.as_text()) : std::nullopt;
    if (!at) return Value(UNREADABLE_DAY);
    const int32_t offset = args[1].is_null() ? 0 : static_cast<int32_t>(args[1].as_int());
    return Value(to_offset(*at, offset).date().days);
}

void _count_days(Connection& conn) {
    conn.execute("DELETE FROM review_days");
    conn.execute("INSERT OR REPLACE INTO review_days_zone (id, offset_s) VALUES (1, ?)", {local_tz()});
    conn.execute(
        "INSERT INTO review_days (day, reviews) "
        "SELECT drillwise_local_day(reviewed_at, ?) AS day, COUNT(*) FROM reviews GROUP BY day",
        {local_tz()});
}

}  // namespace

void define_review_functions(Connection& conn) { conn.define_function("drillwise_local_day", 2, &_local_day); }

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
