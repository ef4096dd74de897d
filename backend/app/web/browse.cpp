/*
 * Answers the browse pages through one shared path: open a connection, build the page's context,
 * render it. Each handler supplies only its template name and a function that builds the context.
 * Handlers that take query parameters read them before the connection is opened.
 */
#include "app/web/browse.h"

#include <httplib.h>

#include "app/clock.h"
#include "app/db.h"
#include "app/web/animations_page.h"
#include "app/web/calendar_page.h"
#include "app/web/params.h"
#include "app/web/problems_page.h"
#include "app/web/progress_page.h"
#include "app/web/render.h"
#include "app/web/reviews_page.h"
#include "app/web/study_filter.h"

namespace drillwise::web {

namespace {

// The clock is read once per request, so every figure on a page refers to the same instant. The
// connection stays open until `render` returns, because rendering is handed it too.
template <class Build>
void _page(const httplib::Request& req, httplib::Response& res, const char* template_name, Build build) {
    db::Connection conn = open_page_connection();
    nlohmann::json ctx = build(conn, now_utc());
    render(req, res, template_name, std::move(ctx), conn);
}

}  // namespace

void reviews_page(const httplib::Request& req, httplib::Response& res) {
    const Params q = Params::query(req);
    // Capturing `q` by reference is sound because `_page` calls the function before it returns.
    _page(req, res, "reviews.html", [&](db::Connection& conn, const DateTime& now) {
        // Filled while the filter is read, then moved into the page once the builder has made it;
        // a bad filter value therefore still yields a page, with its messages.
        std::map<std::string, std::string> errors;
        const StudyFilter filter = read_study_filter(q, errors);
        ReviewsPage page = build_reviews_page(conn, q.text("sort", "due"), q.text("dir", "asc"), filter, now);
        page.filter_errors = std::move(errors);
        return reviews_context(page, now);
    });
}

void problems_page(const httplib::Request& req, httplib::Response& res) {
    const Params q = Params::query(req);
    _page(req, res, "problems.html", [&](db::Connection& conn, const DateTime& now) {
        return problems_context(build_problems_page(conn, read_problems_request(q), now));
    });
}

void animations_page(const httplib::Request& req, httplib::Response& res) {
    _page(req, res, "animations.html", [](db::Connection& conn, const DateTime& now) {
        return animations_context(build_animations_page(conn, now));
    });
}

void calendar_page(const httplib::Request& req, httplib::Response& res) {
    _page(req, res, "calendar.html", [](db::Connection& conn, const DateTime& now) {
        return calendar_context(build_calendar_page(conn, now));
    });
}

void progress_page(const httplib::Request& req, httplib::Response& res) {
    _page(req, res, "progress.html", [](db::Connection& conn, const DateTime& now) {
        return progress_context(build_progress_page(conn, now));
    });
}

void analytics_redirect(const httplib::Request&, httplib::Response& res) {
    // The progress page's old address; browsers and bookmarks follow it for good.
    res.status = 308;
    // The target is fixed, so a query string on the old address is not carried over.
    res.set_header("Location", "/progress");
}

}  // namespace drillwise::web
