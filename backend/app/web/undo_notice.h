// The notice that follows a rating, an edit or a delete of a review: what the change
// did ("Rated Good · next review Jan 3") beside an Undo button. Today and the review page
// show it when their address carries `undo={id}`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "platform/sqlite.h"

namespace drillwise::web {

struct UndoNotice {
    int64_t id = 0;
    int64_t problem_id = 0;
    std::string title;  // the problem's
    std::string text;   // change_summary of the change
    bool undoable = false;
    bool more = false;  // the extended Today view, kept through the undo
    std::string form_action;  // where its Undo posts: "/undo/{id}", or "/marks/undo/{id}"
    std::string next;         // for a card mark change: the page the undo returns to
    std::string href;         // the title's link; "" for the problem's review page
};

// The notice of undo record `undo_id` on `today` (the local date); nullopt without an
// id or when the record is gone (undone already, or dropped as old). Reads only.
std::optional<UndoNotice> find_undo_notice(db::Connection& conn, std::optional<int64_t> undo_id, const Date& today,
                                           bool more);

// The notice of card mark undo record `undo_id` (services/card_mark_undo.h), whose Undo
// returns to `next`; nullopt without an id or when the record is gone. Reads only.
std::optional<UndoNotice> find_card_mark_notice(db::Connection& conn, std::optional<int64_t> undo_id,
                                                const std::string& next);

// The notice as the _undo_notice partial reads it (`undo`): null without one.
nlohmann::json undo_notice_context(const std::optional<UndoNotice>& notice);

// What a change did, for its notice: "Rated Good · next review Jan 3", "Review changed
// to Easy · next review tomorrow", "Review deleted · next review Jan 9" (`action` "rate",
// "edit" or "delete"; the part after " · " only when `next_review` is given).
std::string change_summary(const std::string& action, const std::string& rating_label,
                           const std::optional<std::string>& next_review);

}  // namespace drillwise::web
