// Review history editing: a problem's FSRS card is the product of its whole review
// sequence, so it is replayed whenever that sequence changes (an edited or deleted
// review, reviews merged from another device). A replay also keeps every review's
// `next_due_at` equal to the due time the card had right after it. And a rating answers
// all open new-activity prompts of its problem at once.
//
// Nothing here commits: every write joins the caller's transaction on `conn`, and the
// caller commits the whole change. No state, no locks; one connection per thread.
#pragma once

#include <cstdint>
#include <optional>

#include "app/clock.h"
#include "platform/sqlite.h"

namespace drillwise::services {

// Marks every unresolved prompt of `problem_id` resolved and returns the id of the
// submission the new review answers: the submission of prompt `event_id` when given
// (and not 0) and it names a prompt with a submission, else that of the problem's newest
// unresolved prompt with a submission (latest detected_at, then highest id), else
// nullopt. An `event_id` that names no prompt is ignored. Raises DbError.
std::optional<int64_t> resolve_pending_events(db::Connection& conn, int64_t problem_id,
                                              std::optional<int64_t> event_id = std::nullopt);

// Replays the problem's history into its card: seeded from its solve dates
// (init_from_history) when its progress row has first_success_at, else a fresh card due
// at `now` (default now_utc()); then every review in reviewed_at, id order, writing each
// review's next_due_at. Stores the card: a missing review_state row is inserted
// (init_case "reviewed", "exact_history" or "status_only"); an existing one gets only
// card_json and due_at. The fuzz of each review is seeded by the problem's slug, the
// review's time and its rating (scheduler/fsrs_engine.h), so an unchanged history gives
// the same card and due times on every device and every time. Raises BadTimestamp for
// a stored timestamp that is not ISO 8601, std::invalid_argument for a stored rating
// other than the four words, DbError on a database failure (a problem id with no
// problem fails the insert).
void rebuild_review_state(db::Connection& conn, int64_t problem_id, std::optional<DateTime> now = std::nullopt);

// Rebuilds every problem whose newest review (latest reviewed_at, then highest id)
// disagrees with its card: no review_state row, a null next_due_at or due_at, or two
// different texts. Returns how many it rebuilt (0 when all agree). Raises as
// rebuild_review_state.
int64_t reconcile_review_states(db::Connection& conn, std::optional<DateTime> now = std::nullopt);

}  // namespace drillwise::services
