// The actions of the daily loop: recording, editing and deleting a review, taking such a
// change back, and answering new-activity prompts.
//
//   POST /review/{problem_id}                   submit_review 303 to / or /?more=1
//   POST /review/{problem_id}/history/{id}      edit_review   303 to the problem's history
//   POST /events/clear                          clear_events  303 to /settings with a message
//   POST /events/{event_id}                     resolve_event 303 to the review page or back
//   POST /undo/{undo_id}                        undo_change   303 to the problem's review page
//
// Every rating, edit and delete redirects with `undo={id}` in the query: the page it lands
// on says what happened ("Rated Good · next review Jan 3") beside an Undo button. A
// refused rating or edit from a browser comes back as the review page (422) with what was
// posted and the message beside each refused field; nothing is recorded.
#pragma once

#include <cstdint>
#include <string>

#include "app/services/review_undo.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// The handlers of the routes above, as web/routes.cpp lists them.
void submit_review(const httplib::Request& req, httplib::Response& res);
void edit_review(const httplib::Request& req, httplib::Response& res);
void clear_events(const httplib::Request& req, httplib::Response& res);
void resolve_event(const httplib::Request& req, httplib::Response& res);
// Takes back the change of undo record {undo_id} (form field `more` "1" carries the
// extended Today view) and redirects to the problem's review page with a `message`, or an
// `error` when the change is gone or the problem changed since; to Today with an `error`
// when there is no such record.
void undo_change(const httplib::Request& req, httplib::Response& res);

// The message after an undo: "Rating undone: Two Sum is as it was before.", "Edit
// undone: ...", "Delete undone: ...", or why nothing changed.
std::string undo_message(const services::UndoOutcome& outcome);

// The message of clearing `n` prompts: "1 pending activity prompt cleared.",
// "3 pending activity prompts cleared.".
std::string cleared_message(int64_t n);

}  // namespace drillwise::web
