/*
 * Turns a stored undo record into the notice shown after a change, and that notice into template
 * data. The two lookups, one for review changes and one for card marks, fill the same struct
 * differently: a review notice carries a sentence in text, a card mark notice carries a return
 * page and a ready link. undo_notice_context then gives either kind the same JSON keys.
 */
#include "app/web/undo_notice.h"

#include "app/scheduler/localtime.h"
#include "app/services/card_mark_undo.h"
#include "app/services/review_undo.h"
#include "app/web/render.h"
#include "app/web/review_choices.h"

namespace drillwise::web {

namespace {

// A local date as a page names it in a sentence: "today", "tomorrow", "Jan 3", and with
// the year when it is not this year's ("Jan 3, 2027").
std::string _day_label(const DateTime& at, const Date& today) {
    // Days are compared as local dates, so a review due at 00:30 tomorrow reads "tomorrow" even
    // when that is less than an hour away.
    const Date d = scheduler::local_date(at);
    if (d == today) return "today";
    if (d.days == today.days + 1) return "tomorrow";
    // A date before today has no word of its own and also ends here. The instant is moved to the
    // local offset before formatting, since the UTC value could name the neighbouring day.
    const std::string local = to_iso(to_offset(at, local_tz()));
    return d.year() == today.year() ? strf("%b %-d", local) : strf("%b %-d, %Y", local);
}

}  // namespace

std::optional<UndoNotice> find_undo_notice(db::Connection& conn, std::optional<int64_t> undo_id, const Date& today,
                                           bool more) {
    if (!undo_id) return std::nullopt;
    auto u = services::find_review_undo(conn, *undo_id);
    if (!u) return std::nullopt;
    std::optional<std::string> next_label;
    // Without a due date the label stays unset, and change_summary leaves out its second half.
    if (u->next_due_at) next_label = _day_label(parse_iso_strict(*u->next_due_at), today);
    UndoNotice notice;
    notice.id = u->id;
    notice.problem_id = u->problem_id;
    notice.title = u->title;
    notice.text = change_summary(u->action, rating_label(u->rating), next_label);
    notice.undoable = u->undoable;
    notice.more = more;
    notice.form_action = "/undo/" + std::to_string(u->id);
    return notice;
}

std::optional<UndoNotice> find_card_mark_notice(db::Connection& conn, std::optional<int64_t> undo_id,
                                                const std::string& next) {
    if (!undo_id) return std::nullopt;
    auto u = services::find_card_mark_undo(conn, *undo_id);
    if (!u) return std::nullopt;
    UndoNotice notice;
    notice.id = u->id;
    // With several problems marked at once, 0 stands for "no single problem", and the title then
    // links to the return page.
    notice.problem_id = u->problem_ids.size() == 1 ? u->problem_ids.front() : 0;
    notice.title = u->what;
    notice.undoable = u->undoable;
    notice.form_action = "/marks/undo/" + std::to_string(u->id);
    notice.next = next;
    notice.href = notice.problem_id ? "/review/" + std::to_string(notice.problem_id) : next;
    return notice;
}

nlohmann::json undo_notice_context(const std::optional<UndoNotice>& notice) {
    if (!notice) return nullptr;
    const UndoNotice& u = *notice;
    // An empty href is filled in here: problem 7 with more set gives "/review/7?more=1".
    return {{"id", u.id},
            {"problem_id", u.problem_id},
            {"title", u.title},
            {"text", u.text},
            {"undoable", u.undoable},
            {"more", u.more ? "1" : ""},
            {"form_action", u.form_action},
            {"next", u.next},
            {"href", !u.href.empty() ? u.href : "/review/" + std::to_string(u.problem_id) + (u.more ? "?more=1" : "")}};
}

std::string change_summary(const std::string& action, const std::string& rating_label,
                           const std::optional<std::string>& next_review) {
    // Whatever is neither "rate" nor "edit" is worded as a deletion, and the rating label then
    // goes unused.
    std::string text = action == "rate"   ? "Rated " + rating_label
                       : action == "edit" ? "Review changed to " + rating_label
                                          : "Review deleted";
    if (next_review) text += " · next review " + *next_review;
    return text;
}

}  // namespace drillwise::web
