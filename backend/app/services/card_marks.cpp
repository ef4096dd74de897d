/*
 * Applies suspend, resume, reset and due-date changes to cards, in bulk. The four public calls go
 * through _change, which opens the write transaction and runs _change_card_marks in it: check the
 * input, pick the problems the action would alter, copy their rows, store the new marks, write the
 * undo record. _store_card_mark writes one problem's marks and has its card rebuilt when the
 * schedule part of them differs. The cloud hook is told last, once the transaction is over.
 */
#include "app/services/card_marks.h"

#include <set>
#include <stdexcept>

#include "app/db.h"
#include "app/scheduler/localtime.h"
#include "app/services/card_mark_undo.h"
#include "app/services/cloud_exchange.h"
#include "app/services/reviews.h"

namespace drillwise::services {

namespace {

// Null and empty text both become nullopt, so an empty stored time does not count as a mark.
std::optional<std::string> _opt(const db::Value& v) {
    if (v.is_null() || v.text_or_empty().empty()) return std::nullopt;
    return v.as_text();
}

bool _has_card(db::Connection& conn, int64_t problem_id) {
    return !conn.scalar("SELECT 1 FROM review_state WHERE problem_id = ?", {problem_id}).is_null();
}

// The ids once each, in the order given; every one must name a problem.
std::vector<int64_t> _checked_ids(db::Connection& conn, const std::vector<int64_t>& problem_ids) {
    if (problem_ids.empty()) throw std::invalid_argument("Choose at least one problem.");
    // The limit applies to the list as given, with duplicates still in it.
    if (problem_ids.size() > CARD_MARK_MAX_PROBLEMS)
        throw std::invalid_argument("At most " + std::to_string(CARD_MARK_MAX_PROBLEMS) + " problems at once.");
    std::vector<int64_t> ids;
    std::set<int64_t> seen;
    for (int64_t id : problem_ids) {
        // {7, 3, 7} gives {7, 3}. Without this a repeated id would be counted twice in the
        // MarkChange and in the undo text.
        if (!seen.insert(id).second) continue;
        if (conn.scalar("SELECT 1 FROM problems WHERE id = ?", {id}).is_null())
            throw std::invalid_argument("There is no problem " + std::to_string(id) + ".");
        ids.push_back(id);
    }
    return ids;
}

std::string _what(db::Connection& conn, std::string_view action, const std::vector<int64_t>& changed,
                  std::optional<Date> due) {
    const std::string verb = action == "suspend"  ? "Suspended"
                             : action == "resume" ? "Resumed"
                             : action == "reset"  ? "Reset"
                                                  : "Set the due date of";
    std::string whom = changed.size() == 1
                           ? conn.scalar("SELECT title FROM problems WHERE id = ?", {changed.front()}).text_or_empty()
                           : std::to_string(changed.size()) + " problems";
    std::string what = verb + " " + whom;
    if (action == "due" && due) what += " to " + scheduler::fmt_date(*due);
    return what;
}

}  // namespace

std::set<int64_t> suspended_problems(db::Connection& conn) {
    std::set<int64_t> out;
    auto st = conn.prepare("SELECT problem_id FROM card_marks WHERE suspended_at IS NOT NULL");
    while (st.step()) out.insert(st.column(0).as_int());
    return out;
}

CardMark read_card_mark(db::Connection& conn, int64_t problem_id) {
    CardMark m;
    if (auto row = conn.query_one(
            "SELECT suspended_at, reset_at, due_set_at, due_override FROM card_marks WHERE problem_id = ?",
            {problem_id})) {
        m.suspended_at = _opt((*row)[0]);
        m.reset_at = _opt((*row)[1]);
        m.due_set_at = _opt((*row)[2]);
        m.due_override = _opt((*row)[3]);
    }
    return m;
}

bool is_card_mark_action(std::string_view action) {
    return action == "suspend" || action == "resume" || action == "reset" || action == "due";
}

void _store_card_mark(db::Connection& conn, int64_t problem_id, const CardMark& mark, const std::string& now_iso) {
    // Has to be read before the write below, as the old marks decide whether the card is replayed.
    const CardMark before = read_card_mark(conn, problem_id);
    // A mark with no field set is stored as no row at all, so resuming a problem that was merely
    // suspended removes its row.
    if (!mark.suspended_at && !mark.reset_at && !mark.due_set_at && !mark.due_override)
        conn.execute("DELETE FROM card_marks WHERE problem_id = ?", {problem_id});
    else
        conn.execute(
            "INSERT OR REPLACE INTO card_marks (problem_id, suspended_at, reset_at, due_set_at, due_override, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?)",
            {problem_id, db::Value(mark.suspended_at), db::Value(mark.reset_at), db::Value(mark.due_set_at),
             db::Value(mark.due_override), now_iso});
    // Suspending or resuming leaves the card as it is: suspended_at takes no part in this test.
    const bool schedule_changed = before.reset_at != mark.reset_at || before.due_set_at != mark.due_set_at ||
                                  before.due_override != mark.due_override;
    // A problem that never had a card gets one only from a reset or a set date.
    if (schedule_changed && (_has_card(conn, problem_id) || mark.reset_at || mark.due_override))
        rebuild_review_state(conn, problem_id);
}

std::optional<MarkChange> _change_card_marks(db::Connection& conn, const std::vector<int64_t>& problem_ids,
                                             std::string_view action, std::optional<Date> due, const DateTime& now) {
    // Needed because the if chain below treats whatever is not suspend, resume or reset as a due
    // date, and would then dereference an empty `due`.
    if (!is_card_mark_action(action)) throw std::invalid_argument("Unknown action " + std::string(action) + ".");
    if (action == "due") {
        if (!due) throw std::invalid_argument("Choose a due date.");
        // Today is the local day of `now`, not the UTC day, and is itself allowed.
        if (*due < scheduler::local_date(now)) throw std::invalid_argument("Choose today or a later date.");
    }
    const std::vector<int64_t> ids = _checked_ids(conn, problem_ids);
    const std::string now_iso = to_iso(to_offset(now, 0));

    std::vector<int64_t> changed;
    for (int64_t id : ids) {
        const CardMark m = read_card_mark(conn, id);
        // Reset and due act on every named problem, even twice in a row, so a nullopt result comes
        // only from suspend and resume. Suspending 1 and 2 when 2 is already suspended leaves
        // `changed` as {1}.
        const bool acts = action == "suspend" ? !m.suspended() : action == "resume" ? m.suspended() : true;
        if (acts) changed.push_back(id);
    }
    if (changed.empty()) return std::nullopt;

    // Must come before the first _store_card_mark, which can rewrite the card as well as the mark;
    // taken later, the undo would put back rows that were already changed.
    const std::string before = _card_mark_rows(conn, changed);
    for (int64_t id : changed) {
        CardMark m = read_card_mark(conn, id);
        if (action == "suspend") {
            m.suspended_at = now_iso;
        } else if (action == "resume") {
            m.suspended_at.reset();
        } else if (action == "reset") {
            m.reset_at = now_iso;
            // Starting over cancels a date set by hand earlier; a due change, by contrast, keeps
            // reset_at.
            m.due_set_at.reset();
            m.due_override.reset();
        } else {
            m.due_set_at = now_iso;
            m.due_override = scheduler::local_midnight_iso(*due);
        }
        _store_card_mark(conn, id, m, now_iso);
    }
    // Must follow the last store, because the record reads the rows after the change from `conn`.
    const int64_t undo_id =
        _record_card_mark_undo(conn, std::string(action), _what(conn, action, changed, due), changed, before);
    return MarkChange{undo_id, int64_t(changed.size())};
}

namespace {

std::optional<MarkChange> _change(db::Connection& conn, const std::vector<int64_t>& problem_ids,
                                  std::string_view action, std::optional<Date> due) {
    // now_utc() is called inside the lambda, so the time is read once the transaction has begun
    // and a wait for the lock does not make it old.
    auto result =
        db::in_write_transaction(conn, [&] { return _change_card_marks(conn, problem_ids, action, due, now_utc()); });
    // A change that altered nothing is not handed on.
    if (result) cloud_exchange().local_change(conn);
    return result;
}

}  // namespace

std::optional<MarkChange> suspend_cards(db::Connection& conn, const std::vector<int64_t>& problem_ids) {
    return _change(conn, problem_ids, "suspend", std::nullopt);
}

std::optional<MarkChange> resume_cards(db::Connection& conn, const std::vector<int64_t>& problem_ids) {
    return _change(conn, problem_ids, "resume", std::nullopt);
}

std::optional<MarkChange> reset_cards(db::Connection& conn, const std::vector<int64_t>& problem_ids) {
    return _change(conn, problem_ids, "reset", std::nullopt);
}

// The date is checked against the local today inside the transaction, not here.
std::optional<MarkChange> set_cards_due(db::Connection& conn, const std::vector<int64_t>& problem_ids, Date due) {
    return _change(conn, problem_ids, "due", due);
}

}  // namespace drillwise::services
