/*
 * Loads ratings and solve dates into plain records with two queries on one connection, the ratings
 * first. A row that cannot be read is skipped by itself and the pass goes on.
 */
#include "app/scheduler/review_log.h"

#include <string_view>

#include "app/scheduler/fsrs_engine.h"

namespace drillwise::scheduler {

ReviewLog read_review_log(db::Connection& conn) {
    ReviewLog log;
    auto reviews =
        conn.prepare("SELECT problem_id, reviewed_at, rating FROM reviews ORDER BY problem_id, reviewed_at, id");
    while (reviews.step()) {
        auto at = parse_iso(reviews.column_text(1).value_or(""));
        const std::string_view word = reviews.column_text(2).value_or("");
        if (!at || !is_rating_word(word)) continue;
        log.reviews.push_back({reviews.column(0).as_int(), *at, rating_from_word(word)});
    }
    // EXISTS rather than a join keeps one row per progress row: a problem with five reviews still
    // gives one seeding, where a join would give five.
    auto seedings = conn.prepare(
        "SELECT p.problem_id, p.first_success_at, p.last_success_at FROM progress p "
        "WHERE p.first_success_at IS NOT NULL AND p.first_success_at != '' "
        "AND (EXISTS (SELECT 1 FROM review_state rs WHERE rs.problem_id = p.problem_id) "
        "OR EXISTS (SELECT 1 FROM reviews r WHERE r.problem_id = p.problem_id)) ORDER BY p.problem_id");
    while (seedings.step()) {
        auto first = parse_iso(seedings.column_text(1).value_or(""));
        if (!first) continue;
        LoggedSeeding seeding{seedings.column(0).as_int(), *first, std::nullopt};
        // As the rebuild reads it: an empty last success is none.
        if (auto last_text = seedings.column_text(2); last_text && !last_text->empty())
            seeding.last_success_at = parse_iso(*last_text);
        // Only an unreadable first success drops a seeding. A last success that does not parse
        // leaves that field empty and the seeding is kept.
        log.seedings.push_back(seeding);
    }
    return log;
}

}  // namespace drillwise::scheduler
