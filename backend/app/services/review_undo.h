// Taking back a change of the review loop. Every rating, edit and delete
// (review_changes.h) leaves an undo record in the same transaction: the problem's card
// and reviews as they were before the change, the prompts the rating resolved, and the
// same rows as the change left them. Undoing puts the rows before back exactly, a card
// that the rating created included (it is removed again), in one write transaction.
//
// A record can only be undone while the problem's rows are still as the change left
// them: a later rating, edit, merge from another device or account switch makes it
// stale, and undoing it then would throw away that later work. The `cloud_id` of a
// review is left out of that comparison (the cloud staging assigns it after the commit)
// and is kept as it is now on every review that stays.
//
// Plain functions on the caller's connection and thread. Raises DbError on a database
// failure, with nothing written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sqlite.h"

namespace drillwise::services {

// How many undo records are kept; older ones are dropped as new ones are written.
inline constexpr int64_t REVIEW_UNDO_KEPT = 50;

// What a change did, as a page reports it next to its Undo button.
struct ReviewUndo {
    int64_t id = 0;
    int64_t problem_id = 0;
    std::string title;                       // the problem's title
    std::string action;                      // "rate", "edit" or "delete"
    std::string rating;                      // rate and edit: the rating given; delete: the deleted review's rating
    std::optional<std::string> next_due_at;  // the card's due time after the change (ISO, UTC)
    bool undoable = false;                   // the problem's rows are still as the change left them
};

// The undo record `undo_id` with its problem's title, or nullopt when there is none
// (never written, already undone, or dropped as old). Read-only.
std::optional<ReviewUndo> find_review_undo(db::Connection& conn, int64_t undo_id);

// A column's value as an undo row keeps it in JSON, and back (true and false go back as
// 1 and 0; anything but a number or text as its JSON text). Every undo log shares them.
nlohmann::json undo_value_json(const db::Value& v);
db::Value undo_json_value(const nlohmann::json& j);

enum class UndoStatus {
    undone,  // the rows before the change are back; the record is gone
    gone,    // no such record (already undone, or dropped as old); nothing changed
    stale,   // the problem changed after the record was written; nothing changed
};

struct UndoOutcome {
    UndoStatus status = UndoStatus::gone;
    std::optional<ReviewUndo> change;  // the record that was undone or refused; nullopt when gone
};

// Undoes record `undo_id`: under the write lock, when the problem's card and reviews
// still equal what the change left, puts back the card row (deleting it when the change
// created it), every review row (re-inserting a deleted one with its old id, deleting
// the one a rating added, restoring next_due_at values a replay rewrote) and reopens
// the prompts the rating resolved; deletes the record; commits; queues the cloud upload.
// Otherwise changes nothing and says why.
UndoOutcome undo_review_change(db::Connection& conn, int64_t undo_id);

// ---- Internal steps, for review_changes.cpp inside its own transaction -------------------

// The problem's card row and review rows, every column, as JSON text in a fixed order
// (the card row or null, then the reviews by id).
std::string _review_rows_json(db::Connection& conn, int64_t problem_id);

// Writes an undo record for a change of `problem_id` (`action` "rate", "edit" or
// "delete"), given the rows before it (_review_rows_json taken before the change's first
// write) and the prompts it resolved; reads the rows after from `conn`. Drops records
// beyond REVIEW_UNDO_KEPT. Does not commit. Returns the record's id.
int64_t _record_review_undo(db::Connection& conn, int64_t problem_id, const std::string& action,
                            const std::string& rating, const std::string& before_rows,
                            const std::vector<int64_t>& resolved_prompts);

}  // namespace drillwise::services
