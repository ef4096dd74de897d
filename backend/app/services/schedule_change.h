// Changing what every card is scheduled with (the FSRS parameters or the desired
// retention), with an Undo. Each card's due date is a product of its own history and the
// engine settings, so a change of settings replays every card whose history the engine
// reads (solve dates or ratings; a card with neither holds only the due date it was
// given and is left alone), in the one transaction that stores the new settings.
//
// The undo record keeps the settings and the rows before the change (each replayed
// card's card text and due time, and the `next_due_at` of its reviews) and a digest of
// what the change left. Undoing puts the settings and rows back exactly, and is refused
// once anything it would overwrite has changed since (a rating, a merge from another
// device, another rescheduling): that later work is never thrown away. Only the newest
// record is kept; an older one could never pass that check.
//
// Plain functions on the caller's connection and thread. Raises DbError on a database
// failure, with nothing written; BadTimestamp or std::invalid_argument (from the replay)
// for an unreadable stored review, with nothing written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/clock.h"
#include "platform/sqlite.h"

namespace drillwise::services {

// The two settings a rescheduling stores, as texts (fsrs_settings.h reads them).
struct EngineSettingTexts {
    std::string fsrs_parameters;    // "" for the defaults, else a JSON array of 21 numbers
    std::string desired_retention;  // a decimal number, 0.70 to 0.97
};

// Inside the caller's write transaction: stores both settings and, when they schedule
// differently from the stored ones, replays every card with a history and writes an
// undo record described by `what` ("Desired retention 85%"). Returns the record's id,
// or nullopt when the cards keep their schedule (only the texts were stored). Does not
// commit and queues no upload.
std::optional<int64_t> _reschedule_in_transaction(db::Connection& conn, const EngineSettingTexts& settings,
                                                  const std::string& what,
                                                  std::optional<DateTime> now = std::nullopt);

// The same in a write transaction of its own; commits and queues the cloud upload.
std::optional<int64_t> change_engine_settings(db::Connection& conn, const EngineSettingTexts& settings,
                                              const std::string& what);

// What a rescheduling did, as a page reports it beside its Undo button.
struct ScheduleUndo {
    int64_t id = 0;
    std::string what;
    int64_t cards = 0;      // cards replayed
    bool undoable = false;  // nothing it would overwrite has changed since
};

// Record `undo_id`, or nullopt when there is none (never written, undone, or replaced by
// a newer one). Read-only.
std::optional<ScheduleUndo> find_schedule_undo(db::Connection& conn, int64_t undo_id);

enum class ScheduleUndoStatus {
    undone,  // settings and rows are back as before; the record is gone
    gone,    // no such record; nothing changed
    stale,   // something changed since; nothing changed
};

// Undoes record `undo_id` under the write lock; on success commits and queues the cloud
// upload.
ScheduleUndoStatus undo_schedule_change(db::Connection& conn, int64_t undo_id);

}  // namespace drillwise::services
