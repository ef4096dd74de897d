// The actions that take cards out of the schedule and put them back
// (services/card_marks.h): one problem from its review page, many from the Problems
// list, and the Undo of either. Each parses its form, calls one service and redirects to
// the page it came from (`next`) with the change's Undo notice (`mark_undo={id}`). A
// refused date comes back on the page it was posted from, status 422, with the message
// beside the field.
#pragma once

#include <optional>
#include <string>

#include "app/clock.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// POST /problems/{id}/(suspend|resume|reset|due): `date` (YYYY-MM-DD) for "due"; `next`
// the page to return to (default the problem's review page).
void mark_problem(const httplib::Request& req, httplib::Response& res);

// POST /problems/bulk: `ids` (repeated), `action` (suspend, resume, reset or due), `date`
// for "due", `next` (default /problems).
void mark_problems_bulk(const httplib::Request& req, httplib::Response& res);

// POST /marks/undo/{undo_id}: `next` the page to return to (default /problems).
void undo_card_marks(const httplib::Request& req, httplib::Response& res);

// The calendar date written YYYY-MM-DD, or nullopt for anything else.
std::optional<Date> parse_form_date(const std::string& text);

}  // namespace drillwise::web
