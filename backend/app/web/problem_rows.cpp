/*
 * Loads problems together with their progress and review state, and turns a loaded row into JSON
 * for the templates. The readers add their own WHERE or ORDER BY to one shared SELECT and pass the
 * statement to one row mapper. That mapper picks columns by number, so the SELECT list and the
 * mapper must change together. The mapping of the first five columns is separate, which lets a
 * statement with a different tail reuse it.
 */
#include "app/web/problem_rows.h"

#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/list_membership.h"
#include "app/web/row_json.h"

namespace drillwise::web {

namespace {

// Stops after the joins so that a reader can append its clause, which therefore starts with a
// space. A join repeats a problem for each matching row, so one row per problem relies on at most
// one progress and one review_state row each.
constexpr const char* PROBLEM_SQL = R"SQL(
    SELECT p.id, p.slug, p.title, p.difficulty, p.category, p.url, p.lists, p.list_positions,
           p.created_at, p.updated_at,
           COALESCE(pr.solved_status, 0) AS solved, pr.first_success_at, pr.last_success_at,
           pr.first_seen_solved_at, pr.first_success_at_source,
           rs.due_at, rs.card_json
    FROM problems p
    LEFT JOIN progress pr ON pr.problem_id = p.id
    LEFT JOIN review_state rs ON rs.problem_id = p.id
)SQL";

// The row under the statement, its columns in PROBLEM_SQL's order.
ProblemRow _problem_row(const db::Statement& st) {
    ProblemRow p;
    read_catalogue_columns(st, p);
    // Read here and not in read_catalogue_columns, because column 5 is the url only in this
    // SELECT; the problem list's statement has lists there.
    p.url = opt_text_at(st, 5);
    p.lists = text_at(st, 6);
    p.list_positions = text_at(st, 7);
    p.created_at = opt_text_at(st, 8);
    p.updated_at = opt_text_at(st, 9);
    // Folds any non-zero status to 1, so that adding up solved counts rows.
    p.solved = st.column(10).as_int() ? 1 : 0;
    p.first_success_at = opt_text_at(st, 11);
    p.last_success_at = opt_text_at(st, 12);
    p.first_seen_solved_at = opt_text_at(st, 13);
    p.first_success_at_source = opt_text_at(st, 14);
    p.due_at = opt_text_at(st, 15);
    p.card_json = opt_text_at(st, 16);
    return p;
}

std::vector<ProblemRow> _read(db::Statement st) {
    std::vector<ProblemRow> out;
    while (st.step()) out.push_back(_problem_row(st));
    return out;
}

}  // namespace

std::vector<ProblemRow> read_problem_rows(db::Connection& conn) {
    return _read(conn.prepare(std::string(PROBLEM_SQL) + " ORDER BY p.id"));
}

std::vector<ProblemRow> read_problem_rows(db::Connection& conn, const std::vector<std::string>& slugs) {
    // The slugs travel as one JSON array in a single parameter, so the SQL stays the same for any
    // number of them. An empty vector binds [] and matches nothing, a slug given twice still
    // yields its problem once, and an unknown slug is simply missing from the result.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& slug : slugs) list.push_back(slug);
    db::Statement st =
        conn.prepare(std::string(PROBLEM_SQL) + " WHERE p.slug IN (SELECT value FROM json_each(?)) ORDER BY p.id");
    st.bind({list.dump()});
    return _read(std::move(st));
}

std::optional<ProblemRow> read_problem_row(db::Connection& conn, std::string_view slug) {
    db::Statement st = conn.prepare(std::string(PROBLEM_SQL) + " WHERE p.slug = ?");
    st.bind({slug});
    if (!st.step()) return std::nullopt;
    return _problem_row(st);
}

void read_catalogue_columns(const db::Statement& st, ProblemColumns& out) {
    out.id = st.column(0).as_int();
    out.slug = text_at(st, 1);
    out.title = text_at(st, 2);
    out.difficulty = opt_text_at(st, 3);
    out.category = opt_text_at(st, 4);
}

std::optional<double> card_recall_at(const db::Statement& st, int i, const DateTime& now,
                                    const scheduler::CardEngine& engine) {
    if (auto card = st.column_text(i)) return scheduler::retrievability(*card, now, engine);
    // Reached only when column_text gave nothing; if this read is empty too, the card counts as
    // absent.
    if (auto stored = st.column(i).opt_text()) return scheduler::retrievability(*stored, now, engine);
    return std::nullopt;
}

ProblemColumns read_problem_columns(const db::Row& r) {
    ProblemColumns p;
    // Looks columns up by name, so their order is free, but the query has to return all six under
    // these names.
    p.id = r["id"].as_int();
    p.slug = r["slug"].as_text();
    p.title = r["title"].as_text();
    p.difficulty = r["difficulty"].opt_text();
    p.category = r["category"].opt_text();
    p.url = r["url"].opt_text();
    return p;
}

void add_problem_columns(nlohmann::json& j, const ProblemColumns& p) {
    j["id"] = p.id;
    j["slug"] = p.slug;
    j["title"] = p.title;
    j["difficulty"] = opt_json(p.difficulty);
    j["category"] = opt_json(p.category);
    j["url"] = opt_json(p.url);
}

nlohmann::json problem_row_json(const ProblemRow& p) {
    nlohmann::json j = nlohmann::json::object();
    add_problem_columns(j, p);
    j["lists"] = p.lists;
    j["list_positions"] = p.list_positions;
    j["created_at"] = opt_json(p.created_at);
    j["updated_at"] = opt_json(p.updated_at);
    j["solved"] = p.solved;
    j["first_success_at"] = opt_json(p.first_success_at);
    j["last_success_at"] = opt_json(p.last_success_at);
    j["first_seen_solved_at"] = opt_json(p.first_seen_solved_at);
    j["first_success_at_source"] = opt_json(p.first_success_at_source);
    j["due_at"] = opt_json(p.due_at);
    j["has_card"] = p.card_json.has_value();
    return j;
}

double position_in(const ProblemRow& row, std::string_view list_key) {
    // Does not check that the problem is on the list; that is on_list's question, answered from a
    // different column.
    return scheduler::list_position(row.list_positions, list_key).value_or(NO_POSITION);
}

bool on_list(const ProblemRow& row, std::string_view list_key) {
    return scheduler::list_contains(row.lists, list_key);
}

}  // namespace drillwise::web
