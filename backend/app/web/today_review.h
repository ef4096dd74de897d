// The pages of the daily loop: Today with the day's plan (today_page.h) and the review
// page of one problem (review_page.h). Their actions are in review_actions.h.
//
//   GET  /                   today         page today.html
//   GET  /review/{id}        review_page   page review.html, or 303 to / for no such problem
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// The handlers of the routes above, as web/routes.cpp lists them.
void today(const httplib::Request& req, httplib::Response& res);
void review_page(const httplib::Request& req, httplib::Response& res);

}  // namespace drillwise::web
