/*
 * Writes the rows a study test starts from, one INSERT per helper, with the caller's values bound
 * as parameters. The id from add_problem keys every other row, so a problem comes first; the id
 * from add_submission can then go into a review's triggering_submission_id or an event's
 * submission_id. Each helper touches its own table only: adding a review leaves the card in
 * review_state as it was, so a test that needs both to agree must set both.
 */
#include "support/study_fixture.h"

#include <nlohmann/json.hpp>

#include "app/scheduler/fsrs_engine.h"
#include "support/test_env.h"

namespace drillwise::testing {

int64_t add_problem(db::Connection& conn, const ProblemFields& fields) {
    // Starting from an empty object makes a problem without positions store "{}" rather than
    // "null".
    nlohmann::ordered_json positions = nlohmann::ordered_json::object();
    for (const auto& [key, pos] : fields.positions) positions[key] = pos;
    conn.execute(
        "INSERT INTO problems (slug, title, difficulty, category, url, lists, list_positions, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, '2026-01-01T00:00:00+00:00')",
        {fields.slug, fields.title.value_or(fields.slug), fields.difficulty, fields.category, fields.url,
         nlohmann::json(fields.lists).dump(), positions.dump()});
    // The rowid belongs to the connection's latest insert, so it is read before anything else is
    // inserted.
    return conn.last_insert_rowid();
}

void add_progress(db::Connection& conn, int64_t problem_id, const ProgressFields& fields) {
    conn.execute(
        "INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at, first_seen_solved_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {problem_id, fields.solved_status, fields.first_success_at, fields.last_success_at, fields.first_seen_solved_at});
}

void add_card(db::Connection& conn, int64_t problem_id, const CardFields& fields) {
    // A given card_json is stored untouched and not compared with due_at, so the caller keeps the
    // two in step. Without one, due_at must parse, because iso aborts otherwise.
    std::string card = fields.card_json ? *fields.card_json : scheduler::new_card_json(iso(fields.due_at)).first;
    conn.execute(
        "INSERT INTO review_state (problem_id, card_json, due_at, historical_date_known, init_case, init_last_at, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?, '2026-01-01T00:00:00+00:00')",
        {problem_id, card, fields.due_at, fields.historical_date_known, fields.init_case, fields.init_last_at});
}

// The result fits CardFields::card_json. Difficulty is fixed at 5.0, so only stability and the two
// times vary between cards.
std::string reviewed_card_json(const std::string& last_review, double stability, const std::string& due) {
    scheduler::fsrs::Card card;
    card.state = scheduler::fsrs::State::Review;
    card.step = std::nullopt;
    card.stability = stability;
    card.difficulty = 5.0;
    card.due = to_utc(iso(due));
    card.last_review = to_utc(iso(last_review));
    return scheduler::card_to_json(card);
}

int64_t add_review(db::Connection& conn, int64_t problem_id, const ReviewFields& fields) {
    // used_hint is derived from help_level, so the two columns cannot disagree: "none" stores 0,
    // any other text 1.
    conn.execute(
        "INSERT INTO reviews (problem_id, reviewed_at, rating, failure_reason, used_hint, next_due_at, "
        "triggering_submission_id, help_level) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {problem_id, fields.reviewed_at, fields.rating, fields.failure_reason, fields.help_level != "none" ? 1 : 0,
         fields.next_due_at, fields.triggering_submission_id, fields.help_level});
    return conn.last_insert_rowid();
}

int64_t add_submission(db::Connection& conn, int64_t problem_id, const std::string& submitted_at,
                       const std::string& external_id) {
    // An empty external_id becomes "sub-" plus the time, so two submissions at the same time need
    // explicit ids to differ.
    conn.execute(
        "INSERT INTO submissions (problem_id, external_submission_id, submitted_at, status, source) "
        "VALUES (?, ?, ?, 'accepted', 'neetcode')",
        {problem_id, external_id.empty() ? "sub-" + submitted_at : external_id, submitted_at});
    return conn.last_insert_rowid();
}

int64_t add_pending_event(db::Connection& conn, int64_t problem_id, const PendingEventFields& fields) {
    conn.execute(
        "INSERT INTO pending_events (kind, problem_id, submission_id, detected_at, resolved) VALUES (?, ?, ?, ?, ?)",
        {fields.kind, problem_id, fields.submission_id, fields.detected_at, fields.resolved});
    return conn.last_insert_rowid();
}

}  // namespace drillwise::testing
