/*
 * Records, edits and deletes reviews, keeping the problem's card, its prompts and the undo record
 * in step. Each change takes a snapshot of the problem's review rows, alters them, brings
 * review_state up to date and stores the undo entry, all in one write transaction. A new review
 * advances the stored card by one step, while an edit or a deletion rebuilds the state from the
 * rows that remain. The account upload is queued after the transaction, and only when something
 * changed.
 */
#include "app/services/review_changes.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "app/clock.h"
#include "app/db.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/services/cloud_exchange.h"
#include "app/services/review_undo.h"
#include "app/services/reviews.h"
#include "app/unicode_text.h"

namespace drillwise::services {

namespace {

// Derived from the help level so the two columns cannot disagree: "" and "none" give 0, any other
// level gives 1.
int _used_hint(const std::string& help_level) { return help_level.empty() || help_level == "none" ? 0 : 1; }
std::string _help_level(const std::string& help_level) { return help_level.empty() ? "none" : help_level; }
db::Value _null_if_empty(const std::string& s) { return s.empty() ? db::Value() : db::Value(s); }

// The rules every stored review keeps, whatever form or device it came from.
void _check(const ReviewAnswer& answer) {
    if (!scheduler::is_rating_word(answer.rating)) throw std::invalid_argument("unknown rating '" + answer.rating + "'");
    if (text::length(answer.note) > NOTE_MAX_CHARS)
        throw std::invalid_argument("a note may have at most " + std::to_string(NOTE_MAX_CHARS) + " characters");
}

// The rating of review `review_id` of problem `problem_id`, or nullopt when the problem
// has no such review.
std::optional<std::string> _review_rating(db::Connection& conn, int64_t problem_id, int64_t review_id) {
    // Matching both ids makes a review of another problem count as absent, so an edit or a
    // deletion cannot reach it through the wrong problem.
    auto row = conn.query_one("SELECT rating FROM reviews WHERE id = ? AND problem_id = ?", {review_id, problem_id});
    if (!row) return std::nullopt;
    return (*row)[0].text_or_empty();
}

std::vector<int64_t> _open_prompts(db::Connection& conn, int64_t problem_id) {
    std::vector<int64_t> ids;
    for (const auto& row : conn.query("SELECT id FROM pending_events WHERE problem_id = ? AND resolved = 0 ORDER BY id",
                                      {problem_id}))
        ids.push_back(row[0].as_int());
    return ids;
}

}  // namespace

RecordedReview record_review(db::Connection& conn, int64_t problem_id, const ReviewAnswer& answer,
                             std::optional<int64_t> event_id) {
    // Checked before the transaction opens, so a refused answer never takes the write lock.
    _check(answer);
    RecordedReview done = db::in_write_transaction(conn, [&] {
        auto state = conn.query_one("SELECT card_json FROM review_state WHERE problem_id = ?", {problem_id});
        // The clock is read under the lock: a rating that waited for another one lands
        // after it, on the card that one made.
        const DateTime now = now_utc();
        // A problem without a review_state row starts from a fresh card; the same test later
        // chooses between UPDATE and INSERT.
        const std::string card = state ? (*state)["card_json"].as_text() : scheduler::new_card_json(now).first;
        // Fuzzed as a replay of this review will be, on this device and every other.
        const std::string slug =
            conn.scalar("SELECT slug FROM problems WHERE id = ?", {problem_id}).text_or_empty();
        const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));
        const scheduler::ReviewOutcome outcome = scheduler::apply_review(card, answer.rating, now, slug, engine);
        // Taken before the INSERT, so that the undo entry holds the rows as they were without this
        // review.
        const std::string before = _review_rows_json(conn, problem_id);
        // Must precede resolve_pending_events: the query sees only open prompts, and the undo
        // entry needs the ids of those this rating is about to answer.
        const std::vector<int64_t> prompts = _open_prompts(conn, problem_id);

        // The submission it returns, if there is one, is stored with the review as its trigger.
        auto submission = resolve_pending_events(conn, problem_id, event_id);
        RecordedReview r;
        r.reviewed_at = to_iso(now);
        r.next_due_at = to_iso(outcome.due_at);
        conn.execute(
            "INSERT INTO reviews (problem_id, reviewed_at, rating, failure_reason, used_hint, help_level, note, "
            "next_due_at, triggering_submission_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {problem_id, r.reviewed_at, answer.rating, _null_if_empty(answer.failure_reason),
             _used_hint(answer.help_level), _help_level(answer.help_level), _null_if_empty(answer.note),
             r.next_due_at, db::Value(submission)});
        // Read before the next INSERT, which would replace the connection's last row id.
        r.review_id = conn.last_insert_rowid();
        if (state) {
            conn.execute("UPDATE review_state SET card_json = ?, due_at = ? WHERE problem_id = ?",
                         {outcome.card_json, r.next_due_at, problem_id});
        } else {
            conn.execute(
                "INSERT INTO review_state (problem_id, card_json, due_at, historical_date_known, init_case, "
                "created_at) VALUES (?, ?, ?, 1, 'reviewed', ?)",
                {problem_id, outcome.card_json, r.next_due_at, db::utcnow_iso()});
        }
        r.undo_id = _record_review_undo(conn, problem_id, "rate", answer.rating, before, prompts);
        return r;
    });
    cloud_exchange().local_change(conn);
    return done;
}

std::optional<int64_t> edit_review(db::Connection& conn, int64_t problem_id, int64_t review_id,
                                   const ReviewAnswer& answer) {
    const auto undo_id = db::in_write_transaction(conn, [&]() -> std::optional<int64_t> {
        // Tested before the answer is checked, so a missing review gives nullopt even when the
        // answer is invalid too.
        if (!_review_rating(conn, problem_id, review_id)) return std::nullopt;
        _check(answer);
        const std::string before = _review_rows_json(conn, problem_id);
        // reviewed_at is left alone, so an edited review keeps its place in the problem's history.
        conn.execute(
            "UPDATE reviews SET rating = ?, failure_reason = ?, used_hint = ?, help_level = ?, note = ? WHERE id = ?",
            {answer.rating, _null_if_empty(answer.failure_reason), _used_hint(answer.help_level),
             _help_level(answer.help_level), _null_if_empty(answer.note), review_id});
        // Runs after the UPDATE so that the card reflects the new rating, which can also shift
        // what later reviews led to.
        rebuild_review_state(conn, problem_id);
        // The prompt list is empty because an edit answers no prompts.
        return _record_review_undo(conn, problem_id, "edit", answer.rating, before, {});
    });
    // Without an undo id nothing was written, so there is nothing to upload.
    if (undo_id) cloud_exchange().local_change(conn);
    return undo_id;
}

std::optional<int64_t> delete_review(db::Connection& conn, int64_t problem_id, int64_t review_id) {
    const auto undo_id = db::in_write_transaction(conn, [&]() -> std::optional<int64_t> {
        // Read before the DELETE, since the undo entry names the rating of the review that is
        // going away.
        const auto rating = _review_rating(conn, problem_id, review_id);
        if (!rating) return std::nullopt;
        const std::string before = _review_rows_json(conn, problem_id);
        conn.execute("DELETE FROM reviews WHERE id = ?", {review_id});
        rebuild_review_state(conn, problem_id);
        return _record_review_undo(conn, problem_id, "delete", *rating, before, {});
    });
    if (undo_id) cloud_exchange().local_change(conn);
    return undo_id;
}

bool problem_exists(db::Connection& conn, int64_t problem_id) {
    return conn.query_one("SELECT 1 FROM problems WHERE id = ?", {problem_id}).has_value();
}

std::optional<StoredChoices> stored_review_choices(db::Connection& conn, int64_t problem_id, int64_t review_id) {
    auto row = conn.query_one("SELECT failure_reason, help_level FROM reviews WHERE id = ? AND problem_id = ?",
                              {review_id, problem_id});
    if (!row) return std::nullopt;
    // A NULL column comes back as "". A reason saved empty thus returns empty, while a help level
    // saved empty returns "none", the word stored for it.
    return StoredChoices{(*row)["failure_reason"].text_or_empty(), (*row)["help_level"].text_or_empty()};
}

}  // namespace drillwise::services
