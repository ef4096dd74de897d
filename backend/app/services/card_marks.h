// Taking cards out of the schedule and putting them back by hand: suspend, resume, reset
// (the card starts over as a solve at that moment, its reviews kept) and a due date set
// by hand. The marks live in `card_marks`, one row per marked problem, apart from the
// card itself: a replay of the history (services/reviews.h) applies a reset or a set
// date at its own time, so editing a review or merging another device's reviews never
// loses one. A suspended problem keeps its card but is in no plan, queue or count until
// it is resumed.
//
// Each change takes the write lock, reads the clock after it, marks every named problem
// in one transaction with an undo record (card_mark_undo.h), commits and then hands the
// change to the cloud hook; the marks travel as "card_mark" entities
// (services/cloud/entities.h). A change that alters nothing (suspending a suspended
// problem) writes nothing and returns nullopt.
//
// Plain functions on the caller's connection and thread. Raise DbError on a database
// failure and std::invalid_argument for a problem id with no problem or an empty id
// list, with nothing written.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "platform/sqlite.h"

namespace drillwise::services {

// The most problems one bulk change may name: a whole catalogue, not an unbounded form.
inline constexpr size_t CARD_MARK_MAX_PROBLEMS = 5'000;

// A problem's marks as stored; every field nullopt when it has none.
struct CardMark {
    std::optional<std::string> suspended_at;  // ISO, UTC: when it was suspended
    std::optional<std::string> reset_at;      // ISO, UTC: when its card started over
    std::optional<std::string> due_set_at;    // ISO, UTC: when its due date was set by hand
    std::optional<std::string> due_override;  // ISO, UTC: the due time that was set
    bool suspended() const { return suspended_at.has_value(); }
};

// The marks of `problem_id` (all nullopt without a row). Raises DbError.
CardMark read_card_mark(db::Connection& conn, int64_t problem_id);

// Every suspended problem's id.
std::set<int64_t> suspended_problems(db::Connection& conn);

// What one change did: its undo record and how many problems it changed.
struct MarkChange {
    int64_t undo_id = 0;
    int64_t changed = 0;
};

// Suspends every problem of `problem_ids` not suspended yet.
std::optional<MarkChange> suspend_cards(db::Connection& conn, const std::vector<int64_t>& problem_ids);
// Resumes every suspended problem of `problem_ids`.
std::optional<MarkChange> resume_cards(db::Connection& conn, const std::vector<int64_t>& problem_ids);
// Starts every card of `problem_ids` over as a solve now (a card is made for a problem
// without one); a due date set by hand before is dropped. Reviews stay as they are.
std::optional<MarkChange> reset_cards(db::Connection& conn, const std::vector<int64_t>& problem_ids);
// Sets the due time of every card of `problem_ids` to local midnight at the start of
// `due` (a card is made for a problem without one), until the next review. Raises
// std::invalid_argument for a date before the local today.
std::optional<MarkChange> set_cards_due(db::Connection& conn, const std::vector<int64_t>& problem_ids, Date due);

// The action names of the forms and the undo records: "suspend", "resume", "reset", "due".
bool is_card_mark_action(std::string_view action);

// ---- Internal steps, for tests and the cloud merge ----------------------------------------

// The same changes at a fixed `now` (the public functions pass the clock's reading).
std::optional<MarkChange> _change_card_marks(db::Connection& conn, const std::vector<int64_t>& problem_ids,
                                             std::string_view action, std::optional<Date> due, const DateTime& now);

// Stores `mark` as the row of `problem_id` (deleting the row when it holds no mark) and
// replays the card when its reset or set date changed. Inside the caller's transaction.
void _store_card_mark(db::Connection& conn, int64_t problem_id, const CardMark& mark, const std::string& now_iso);

}  // namespace drillwise::services
