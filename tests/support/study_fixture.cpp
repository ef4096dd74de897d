#include "support/study_fixture.h"

#include <nlohmann/json.hpp>

#include "app/scheduler/fsrs_engine.h"
#include "support/test_env.h"

namespace drillwise::testing {

int64_t add_problem(db::Connection& conn, const ProblemSpec& spec) {
    nlohmann::ordered_json positions = nlohmann::ordered_json::object();
    for (const auto& [key, pos] : spec.positions) positions[key] = pos;
    conn.execute(
        "INSERT INTO problems (slug, title, difficulty, category, url, lists, list_positions, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, '2026-01-01T00:00:00+00:00')",
        {spec.slug, spec.title.value_or(spec.slug), spec.difficulty, spec.category, spec.url,
         nlohmann::json(spec.lists).dump(), positions.dump()});
    return conn.last_insert_rowid();
}

void add_progress(db::Connection& conn, int64_t problem_id, const ProgressSpec& spec) {
    conn.execute(
        "INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at, first_seen_solved_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {problem_id, spec.solved_status, spec.first_success_at, spec.last_success_at, spec.first_seen_solved_at});
}

void add_card(db::Connection& conn, int64_t problem_id, const CardSpec& spec) {
    std::string card = spec.card_json ? *spec.card_json : scheduler::new_card_json(iso(spec.due_at)).first;
    conn.execute(
        "INSERT INTO review_state (problem_id, card_json, due_at, historical_date_known, init_case, init_last_at, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?, '2026-01-01T00:00:00+00:00')",
        {problem_id, card, spec.due_at, spec.historical_date_known, spec.init_case, spec.init_last_at});
}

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

int64_t add_review(db::Connection& conn, int64_t problem_id, const ReviewSpec& spec) {
    conn.execute(
        "INSERT INTO reviews (problem_id, reviewed_at, rating, failure_reason, used_hint, next_due_at, "
        "triggering_submission_id, help_level) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {problem_id, spec.reviewed_at, spec.rating, spec.failure_reason, spec.help_level != "none" ? 1 : 0,
         spec.next_due_at, spec.triggering_submission_id, spec.help_level});
    return conn.last_insert_rowid();
}

int64_t add_submission(db::Connection& conn, int64_t problem_id, const std::string& submitted_at,
                       const std::string& external_id) {
    conn.execute(
        "INSERT INTO submissions (problem_id, external_submission_id, submitted_at, status, source) "
        "VALUES (?, ?, ?, 'accepted', 'neetcode')",
        {problem_id, external_id.empty() ? "sub-" + submitted_at : external_id, submitted_at});
    return conn.last_insert_rowid();
}

int64_t add_pending_event(db::Connection& conn, int64_t problem_id, const PendingEventSpec& spec) {
    conn.execute(
        "INSERT INTO pending_events (kind, problem_id, submission_id, detected_at, resolved) VALUES (?, ?, ?, ?, ?)",
        {spec.kind, problem_id, spec.submission_id, spec.detected_at, spec.resolved});
    return conn.last_insert_rowid();
}

}  // namespace drillwise::testing
