// The daily loop: the Today page with the day's plan, the review page of one problem
// (rating previews, history, animations), the actions that record, edit and delete a
// review, and the answers to new-activity prompts.
//
//   GET  /                                      today         page today.html
//   GET  /review/{problem_id}                   review_page   page review.html, or 303 to /
//   POST /review/{problem_id}                   submit_review 303 to / or /?more=1
//   POST /review/{problem_id}/history/{id}      edit_review   303 to the problem's history
//   POST /events/clear                          clear_events  303 to /settings with a message
//   POST /events/{event_id}                     resolve_event 303 to the review page or back
//   POST /undo/{undo_id}                        undo_change   303 to the problem's review page
//
// Every rating, edit and delete redirects with `undo={id}` in the query: the page it lands
// on says what happened ("Rated Good · next review Jan 3") beside an Undo button.
#pragma once

#include <optional>
#include <string>

#include "app/clock.h"
#include "app/services/review_undo.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// The handlers of the routes above, as web/routes.cpp lists them.
void today(const httplib::Request& req, httplib::Response& res);
void review_page(const httplib::Request& req, httplib::Response& res);
void submit_review(const httplib::Request& req, httplib::Response& res);
void edit_review(const httplib::Request& req, httplib::Response& res);
void clear_events(const httplib::Request& req, httplib::Response& res);
void resolve_event(const httplib::Request& req, httplib::Response& res);
// Takes back the change of undo record {undo_id} (form field `more` "1" carries the
// extended Today view) and redirects to the problem's review page with a `message`, or an
// `error` when the change is gone or the problem changed since; to Today with an `error`
// when there is no such record.
void undo_change(const httplib::Request& req, httplib::Response& res);

// "Good morning" before 12:00, "Good afternoon" before 18:00, else "Good evening".
std::string greeting_for_hour(int local_hour);

// The short distance from now to a previewed due time, `hours` ahead: "~1h" below 1.5
// hours; below 48 hours the hours rounded half to even ("36h"); else the days rounded
// half to even ("12d"; 2.5 days gives "2d", 3.5 days "4d").
std::string preview_rel(double hours);

// What a change did, for its notice: "Rated Good · next review Jan 3", "Review changed
// to Easy · next review tomorrow", "Review deleted · next review Jan 9" (`action` "rate",
// "edit" or "delete"; the part after " · " only when `next_review` is given).
std::string change_summary(const std::string& action, const std::string& rating_label,
                           const std::optional<std::string>& next_review);

// The message after an undo: "Rating undone: Two Sum is as it was before.", "Edit
// undone: ...", "Delete undone: ...", or why nothing changed.
std::string undo_message(const services::UndoOutcome& outcome);

// The message of clearing `n` prompts: "1 pending activity prompt cleared.",
// "3 pending activity prompts cleared.".
std::string cleared_message(int64_t n);

}  // namespace drillwise::web
