// Taking back a suspend, resume, reset or set due date (card_marks.h). The change's
// transaction leaves a record of every problem it touched: its mark row, its card row and
// its reviews' due times, as they were before and as the change left them. Undoing puts
// the rows before back exactly, in one write transaction, and is refused (nothing
// changed) once any of those rows has changed since: a later rating, edit, merge from
// another device or account switch is never thrown away.
//
// Plain functions on the caller's connection and thread. Raise DbError on a database
// failure, with nothing written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::services {

// How many records are kept; older ones are dropped as new ones are written.
inline constexpr int64_t CARD_MARK_UNDO_KEPT = 50;

// What a change did, as a page reports it beside its Undo button.
struct CardMarkUndo {
    int64_t id = 0;
    std::string action;                // "suspend", "resume", "reset" or "due"
    std::string what;                  // "Suspended Two Sum", "Reset 3 problems"
    std::vector<int64_t> problem_ids;  // the problems it changed
    bool undoable = false;             // their rows are still as the change left them
};

// Record `undo_id`, or nullopt when there is none (never written, undone, or dropped).
// Read-only.
std::optional<CardMarkUndo> find_card_mark_undo(db::Connection& conn, int64_t undo_id);

enum class CardMarkUndoStatus {
    undone,  // every problem's rows are back as before; the record is gone
    gone,    // no such record; nothing changed
    stale,   // something changed since; nothing changed
};

struct CardMarkUndoOutcome {
    CardMarkUndoStatus status = CardMarkUndoStatus::gone;
    std::optional<CardMarkUndo> change;  // nullopt when gone
};

// Undoes record `undo_id` under the write lock; on success commits and queues the cloud
// upload.
CardMarkUndoOutcome undo_card_mark_change(db::Connection& conn, int64_t undo_id);

// ---- Internal steps, for card_marks.cpp inside its own transaction --------------------

// The rows an undo compares and restores for `problem_ids`, as JSON text.
std::string _card_mark_rows(db::Connection& conn, const std::vector<int64_t>& problem_ids);

// Writes a record, given the rows before (taken before the change's first write); reads
// the rows after from `conn`. Drops records beyond CARD_MARK_UNDO_KEPT. Does not commit.
int64_t _record_card_mark_undo(db::Connection& conn, const std::string& action, const std::string& what,
                               const std::vector<int64_t>& problem_ids, const std::string& before_rows);

}  // namespace drillwise::services
