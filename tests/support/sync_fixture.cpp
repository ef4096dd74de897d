/*
 * Fills the same tables as the study fixture, but from plain arguments and with the source columns
 * that say where a value came from. The helpers share their names and namespace with that fixture,
 * and the argument types and count pick the overload. The problem's id is again needed first, and
 * count_rows reads back how many rows a table holds.
 */
#include "support/sync_fixture.h"

namespace drillwise::testing {

int64_t add_problem(db::Connection& conn, const std::string& slug, const std::string& list_positions,
                    const std::string& lists) {
    // The slug doubles as the title. Both JSON texts are stored unparsed, and lists is bound
    // before list_positions, the reverse of the parameter order.
    conn.execute(
        "INSERT INTO problems (slug, title, difficulty, category, url, lists, list_positions, created_at, updated_at) "
        "VALUES (?, ?, 'Easy', 'Arrays & Hashing', NULL, ?, ?, '2026-01-01T00:00:00+00:00', "
        "'2026-01-01T00:00:00+00:00')",
        {slug, slug, lists, list_positions});
    return conn.last_insert_rowid();
}

void add_progress(db::Connection& conn, int64_t problem_id, bool solved, const std::optional<std::string>& first,
                  const std::optional<std::string>& last, const std::string& solved_source,
                  const std::string& date_source) {
    // Each date gets its own source: with only `last` given, the first success is marked
    // "unavailable" and the last carries date_source. The first-seen time is set only when solved,
    // and solved_source is stored either way.
    conn.execute(
        "INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at, solved_status_source, "
        "first_success_at_source, last_success_at_source, first_seen_solved_at, last_synced_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, '2026-01-01T00:00:00+00:00')",
        {problem_id, solved ? 1 : 0, first, last, solved_source, first ? date_source : std::string("unavailable"),
         last ? date_source : std::string("unavailable"),
         solved ? db::Value("2026-01-01T00:00:00+00:00") : db::Value()});
}

int64_t add_review(db::Connection& conn, int64_t problem_id, const std::string& reviewed_at,
                   const std::string& rating) {
    conn.execute(
        "INSERT INTO reviews (problem_id, reviewed_at, rating, used_hint, help_level) VALUES (?, ?, ?, 0, 'none')",
        {problem_id, reviewed_at, rating});
    return conn.last_insert_rowid();
}

// Here external_id comes before submitted_at, the reverse of the study fixture's overload. An
// empty optional leaves the submission undated.
int64_t add_submission(db::Connection& conn, int64_t problem_id, const std::string& external_id,
                       const std::optional<std::string>& submitted_at, const std::string& status,
                       const std::string& source) {
    conn.execute(
        "INSERT INTO submissions (problem_id, external_submission_id, submitted_at, status, language, source, "
        "created_at) VALUES (?, ?, ?, ?, NULL, ?, '2026-01-01T00:00:00+00:00')",
        {problem_id, external_id, submitted_at, status, source});
    return conn.last_insert_rowid();
}

int64_t count_rows(db::Connection& conn, const std::string& table) {
    // SQL cannot bind a table name as a parameter, so it is joined into the text.
    return conn.scalar("SELECT count(*) FROM " + table).as_int();
}

}  // namespace drillwise::testing
