/*
 * Reads a problem and its stored reviews through separate queries that share nothing but the
 * connection. Two meanings of "newest" are kept apart: the review list and latest_rating go by
 * review time, with the id breaking ties, while newest_recorded_review goes by id alone. The note
 * search is the one query that runs across all problems.
 */
#include "app/scheduler/problem_reviews.h"

namespace drillwise::scheduler {

std::optional<ProblemWithCard> read_problem_with_card(db::Connection& conn, int64_t problem_id) {
    auto st = conn.prepare(
        "SELECT p.id, p.slug, p.title, p.difficulty, p.category, p.url, pr.first_success_at, pr.last_success_at, "
        "rs.due_at, rs.card_json "
        "FROM problems p LEFT JOIN progress pr ON pr.problem_id = p.id "
        "LEFT JOIN review_state rs ON rs.problem_id = p.id WHERE p.id = ?");
    st.bind({problem_id});
    if (!st.step()) return std::nullopt;
    // The fields are filled by position, so the SELECT columns and the members of ProblemWithCard
    // must stay in the same order. The left joins keep the row when there is no progress or card.
    return ProblemWithCard{st.column(0).as_int(),   st.column(1).text_or_empty(), st.column(2).text_or_empty(),
                           st.column(3).opt_text(), st.column(4).opt_text(),      st.column(5).opt_text(),
                           st.column(6).opt_text(), st.column(7).opt_text(),      st.column(8).opt_text(),
                           st.column(9).opt_text()};
}

std::vector<StoredReview> read_problem_reviews(db::Connection& conn, int64_t problem_id, int limit) {
    // SQLite sorts NULL lowest, so in this descending order reviews without a time come last. A
    // negative limit means no limit there.
    auto st = conn.prepare(
        "SELECT id, rating, help_level, failure_reason, note, reviewed_at, next_due_at FROM reviews "
        "WHERE problem_id = ? ORDER BY reviewed_at DESC, id DESC LIMIT ?");
    st.bind({problem_id, limit});
    std::vector<StoredReview> out;
    while (st.step())
        out.push_back(StoredReview{st.column(0).as_int(), st.column(1).text_or_empty(), st.column(2).text_or_empty(),
                                   st.column(3).opt_text(), st.column(4).opt_text(), st.column(5).opt_text(),
                                   st.column(6).opt_text()});
    return out;
}

std::optional<LatestRating> latest_rating(db::Connection& conn, int64_t problem_id) {
    // The same ordering as read_problem_reviews, so this is the review that list starts with;
    // change both together.
    auto row = conn.query_one(
        "SELECT reviewed_at, rating FROM reviews WHERE problem_id = ? ORDER BY reviewed_at DESC, id DESC LIMIT 1",
        {problem_id});
    if (!row) return std::nullopt;
    return LatestRating{(*row)["reviewed_at"].text_or_empty(), (*row)["rating"].text_or_empty()};
}

std::optional<RecordedReview> newest_recorded_review(db::Connection& conn, int64_t problem_id) {
    // If review 7 is timed 10:00 and review 8 is timed 09:00, this returns 8 while latest_rating
    // returns the rating of 7.
    auto row = conn.query_one(
        "SELECT id, rating, reviewed_at FROM reviews WHERE problem_id = ? ORDER BY id DESC LIMIT 1", {problem_id});
    if (!row) return std::nullopt;
    return RecordedReview{(*row)["id"].as_int(), (*row)["rating"].text_or_empty(),
                          (*row)["reviewed_at"].text_or_empty()};
}

std::set<int64_t> problems_with_note_containing(db::Connection& conn, const std::string& text) {
    std::string pattern = "%";
    // "50%_a" becomes "%50\%\_a%". The backslash needs escaping too, or it would act on the
    // character after it. Working byte by byte leaves UTF-8 text whole, since the escaped
    // characters are ASCII.
    for (char ch : text) {
        if (ch == '%' || ch == '_' || ch == '\\') pattern += '\\';
        pattern += ch;
    }
    pattern += '%';
    // The conditions of the index reviews_with_note, so only reviews with a note are read.
    auto st = conn.prepare(
        "SELECT DISTINCT problem_id FROM reviews WHERE note IS NOT NULL AND note <> '' AND note LIKE ? ESCAPE '\\'");
    st.bind({pattern});
    std::set<int64_t> out;
    while (st.step()) out.insert(st.column(0).as_int());
    return out;
}

}  // namespace drillwise::scheduler
