// The read-only browse pages: /reviews, /problems, /animations, /calendar, /progress,
// and /analytics, the old address of /progress. Each request opens its own connection,
// builds the page's context (the *_page.h builders) and renders it; none writes.
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// The handlers, as web/routes.cpp lists them.
void reviews_page(const httplib::Request& req, httplib::Response& res);
void problems_page(const httplib::Request& req, httplib::Response& res);
void animations_page(const httplib::Request& req, httplib::Response& res);
void calendar_page(const httplib::Request& req, httplib::Response& res);
void progress_page(const httplib::Request& req, httplib::Response& res);
// 308 to /progress.
void analytics_redirect(const httplib::Request& req, httplib::Response& res);

}  // namespace drillwise::web
