// Problems as the browse pages list them: each catalogue row with its progress and card,
// its place in a problem list, and runs of neighbouring rows that share a category.
//
// Everything here reads; nothing writes. Functions take an open connection and raise
// db::DbError on a database failure. List membership and positions follow the planner's
// reading (scheduler/list_membership.h), so a page and the daily plan always agree on
// which problems a list holds and in what order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/scheduler/fsrs_engine.h"
#include "platform/sqlite.h"

namespace drillwise::web {

// The position of a problem that has none in the list at hand, so it sorts after every
// positioned problem.
inline constexpr double NO_POSITION = 1'000'000'000;

// The catalogue columns every problem record of the pages starts with.
struct ProblemColumns {
    int64_t id = 0;
    std::string slug;
    std::string title;
    std::optional<std::string> difficulty;
    std::optional<std::string> category;
    std::optional<std::string> url;
};

// The columns id, slug, title, difficulty, category and url of a result row.
ProblemColumns read_problem_columns(const db::Row& row);

// Sets id, slug, title, difficulty and category of `out` from the first five columns of
// the row under `st`, in that order (the url is left as it is).
void read_catalogue_columns(const db::Statement& st, ProblemColumns& out);

// The recall probability at `now` of the card in column `i` of the row under `st`, read
// in place, with the user's `engine` (read once per request); nullopt when the column is
// null or the card was never reviewed. Raises fsrs::BadCard for an unreadable card.
std::optional<double> card_recall_at(const db::Statement& st, int i, const DateTime& now,
                                     const scheduler::CardEngine& engine);

// Sets the members id, slug, title, difficulty, category and url of `out` (null for an
// absent value).
void add_problem_columns(nlohmann::json& out, const ProblemColumns& p);

// A problem with every column of `problems`, its progress (`solved` 0 and the dates null
// without a progress row) and its review state (`due_at` and `card_json` null when it is
// not scheduled).
struct ProblemRow : ProblemColumns {
    std::string lists = "[]";
    std::string list_positions = "{}";
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
    int solved = 0;
    std::optional<std::string> first_success_at;
    std::optional<std::string> last_success_at;
    std::optional<std::string> first_seen_solved_at;
    std::optional<std::string> first_success_at_source;
    std::optional<std::string> due_at;
    std::optional<std::string> card_json;
};

// Every problem, in ascending id.
std::vector<ProblemRow> read_problem_rows(db::Connection& conn);

// The problems whose slug is one of `slugs`, in ascending id, in one query.
std::vector<ProblemRow> read_problem_rows(db::Connection& conn, const std::vector<std::string>& slugs);

// The problem with `slug`, or nullopt.
std::optional<ProblemRow> read_problem_row(db::Connection& conn, std::string_view slug);

// The problem's position in `list_key` (from its `list_positions`), or NO_POSITION when
// it has none there; unreadable positions count as none.
double position_in(const ProblemRow& row, std::string_view list_key);

// True when the problem's `lists` hold `list_key`; unreadable lists hold none.
bool on_list(const ProblemRow& row, std::string_view list_key);

// The row as a JSON object for the templates: every field but the card, which only the
// card engine reads (`has_card` says whether there is one); cards are the bulk of a row
// and a long list would carry them to the template for nothing.
nlohmann::json problem_row_json(const ProblemRow& row);

// One run of consecutive rows with the same category (a null category is a category of
// its own). `solved` counts the run's solved rows.
template <class T>
struct CategoryGroup {
    std::optional<std::string> name;
    std::vector<T> rows;
    int solved = 0;
};

// Splits `rows` into runs of equal category, keeping their order; a category that comes
// back after another one starts a new group. `category_of(row)` gives a row's category,
// `solved_of(row)` 1 when it is solved.
template <class T, class CategoryOf, class SolvedOf>
std::vector<CategoryGroup<T>> group_by_category(const std::vector<T>& rows, CategoryOf category_of,
                                                SolvedOf solved_of) {
    std::vector<CategoryGroup<T>> groups;
    for (const T& row : rows) {
        const std::optional<std::string>& cat = category_of(row);
        if (groups.empty() || groups.back().name != cat) groups.push_back(CategoryGroup<T>{cat, {}, 0});
        groups.back().rows.push_back(row);
        groups.back().solved += solved_of(row) ? 1 : 0;
    }
    return groups;
}

}  // namespace drillwise::web
