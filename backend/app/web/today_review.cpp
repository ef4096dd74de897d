#include "app/web/today_review.h"

#include <httplib.h>

#include "app/clock.h"
#include "app/errors.h"
#include "app/db.h"
#include "app/web/onboarding_page.h"
#include "app/web/params.h"
#include "app/web/redirect.h"
#include "app/web/render.h"
#include "app/web/review_page.h"
#include "app/web/today_page.h"

namespace drillwise::web {

void today(const httplib::Request& req, httplib::Response& res) {
    const Params query = Params::query(req);
    TodayRequest request;
    request.more = query.integer("more", 0) != 0;
    request.message = query.text("message");
    request.error = query.text("error");
    request.undo_id = query.opt_integer("undo");

    // The quick check runs first, so the plan already counts activity it finds.
    db::Connection conn = open_page_connection();
    // A new install meets the journey (account, practice site, first sync) rather than a
    // Today of zeros; in a browser as in the desktop window, both of which open "/".
    if (onboarding_pending(conn)) return see_other(res, "/onboarding");
    render(req, res, "today.html", today_context(build_today_page(conn, request, now_utc())), conn);
}

void review_page(const httplib::Request& req, httplib::Response& res) {
    const int64_t problem_id = path_int(req, 1, "problem_id");
    const Params query = Params::query(req);
    ReviewRequest request;
    request.event_id = query.opt_integer("event_id");
    request.more = query.integer("more", 0);
    request.undo_id = query.opt_integer("undo");
    request.mark_undo_id = query.opt_integer("mark_undo");
    request.message = query.text("message");
    request.error = query.text("error");

    db::Connection conn = open_page_connection();
    const auto page = build_review_page(conn, problem_id, request, now_utc());
    if (!page) throw HTTPError(404, "There is no problem " + std::to_string(problem_id) + " in Drillwise.");
    render(req, res, "review.html", review_context(*page), conn);
}

}  // namespace drillwise::web
