#include "app/web/routes.h"

#include <httplib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/config.h"
#include "app/errors.h"
#include "app/web/account.h"
#include "app/web/browse.h"
#include "app/web/card_mark_actions.h"
#include "app/web/companion.h"
#include "app/web/fsrs_fit_routes.h"
#include "app/web/native.h"
#include "app/web/practice_sync.h"
#include "app/web/redirect.h"
#include "app/web/review_actions.h"
#include "app/web/review_csv_routes.h"
#include "app/web/settings.h"
#include "app/web/static_files.h"
#include "app/web/today_review.h"
#include "app/web/wallpaper.h"
#include "platform/http_server.h"

namespace drillwise::web {

namespace {

// The desktop shell polls this until the backend is ready; it must not depend on the
// database or the data directory.
void healthz(const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"ok\": true}", "application/json");
}

// Two wallpaper images and the form around them.
constexpr size_t UPLOAD_MAX_BYTES = 2 * size_t(WALLPAPER_MAX_BYTES) + (1 << 20);

std::string _megabytes(size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

// Reads the body of `req` through `reader`: the parts of a multipart form into
// `req.files`, any other body into `req.body`. Throws HTTPError 413 once the body passes
// `limit` (the rest of the body stays unread, so the connection is closed after the
// answer), 400 when it cannot be read.
void _read_body(httplib::Request& req, const httplib::ContentReader& reader, size_t limit) {
    // Without a length and without chunks a request has no body (a tablet's bodiless
    // POST); asking the library for one would wait for the client to hang up, then fail.
    if (!req.has_header("Content-Length") &&
        req.get_header_value("Transfer-Encoding").find("chunked") == std::string::npos)
        return;
    size_t total = 0;
    bool ok = true;
    if (req.is_multipart_form_data()) {
        httplib::MultipartFormData* part = nullptr;
        ok = reader(
            [&](const httplib::MultipartFormData& header) {
                part = &req.files.emplace(header.name, header)->second;
                return true;
            },
            [&](const char* data, size_t n) {
                total += n;
                if (total > limit || !part) return false;
                part->content.append(data, n);
                return true;
            });
    } else {
        ok = reader([&](const char* data, size_t n) {
            total += n;
            if (total > limit) return false;
            req.body.append(data, n);
            return true;
        });
    }
    if (total > limit)
        throw HTTPError(413, "The form is too large (over " + _megabytes(limit) +
                                 "). Nothing was saved; shorten the note or choose smaller images.");
    if (!ok) throw HTTPError(400, "The form could not be read.");
}

}  // namespace

const std::vector<Route>& route_table() {
    static const std::vector<Route> routes = {
        {"GET", "/healthz", healthz},

        // The daily loop: its pages (today_review.h) and actions (review_actions.h).
        {"GET", "/", today},
        {"GET", R"(/review/([^/]+))", review_page},
        {"POST", R"(/review/([^/]+))", submit_review},
        {"POST", R"(/review/([^/]+)/history/([^/]+))", edit_review},
        {"POST", "/events/clear", clear_events},  // before the pattern, so "clear" is no prompt id
        {"POST", R"(/events/([^/]+))", resolve_event},
        {"POST", R"(/undo/([^/]+))", undo_change},

        // Taking cards out of the schedule and back (card_mark_actions.h).
        {"POST", "/problems/bulk", mark_problems_bulk},  // before the pattern, so "bulk" is no id
        {"POST", R"(/problems/([^/]+)/(suspend|resume|reset|due))", mark_problem},
        {"POST", R"(/marks/undo/([^/]+))", undo_card_marks},

        // Browse pages (browse.h).
        {"GET", "/reviews", reviews_page},
        {"GET", "/problems", problems_page},
        {"GET", "/animations", animations_page},
        {"GET", "/calendar", calendar_page},
        {"GET", "/progress", progress_page},
        {"GET", "/analytics", analytics_redirect},

        // Settings, wallpapers and the local data (settings.h).
        {"GET", "/settings", settings_page},
        {"POST", "/settings", save_settings},
        {"POST", "/settings/wallpaper", choose_wallpaper},
        {"POST", "/settings/wallpaper/upload", upload_wallpaper, UPLOAD_MAX_BYTES},
        {"POST", "/settings/local-cache/delete", delete_local_cache},
        {"GET", R"(/userwall/(.+))", userwall},

        // The review log as CSV (review_csv_routes.h).
        {"GET", "/export/reviews.csv", export_reviews},
        {"POST", "/import/reviews", import_reviews, REVIEW_CSV_UPLOAD_MAX_BYTES, REVIEW_CSV_TOO_LARGE},

        // Settings → Scheduler: the parameter fit and rescheduling (fsrs_fit_routes.h).
        {"POST", "/fsrs/fit", fsrs_fit_start},
        {"GET", "/fsrs/fit/progress", fsrs_fit_progress},
        {"POST", "/fsrs/fit/stop", fsrs_fit_stop},
        {"POST", "/fsrs/use", fsrs_use},
        {"POST", R"(/fsrs/undo/([^/]+))", fsrs_undo},

        // Practice sites: connection, syncs, progress and onboarding (practice_sync.h).
        {"GET", "/onboarding", onboarding_page},
        {"POST", "/onboarding/skip", onboarding_skip},
        {"POST", "/sync/connect", neetcode_connect},
        {"POST", "/sync/disconnect", neetcode_disconnect},
        {"GET", "/sync/progress", sync_progress_answer},
        {"POST", "/sync/cancel", sync_cancel},
        {"POST", "/sync/run", neetcode_run},
        {"GET", "/sync", sync_old_address},
        {"POST", "/leetcode/connect", leetcode_connect},
        {"POST", "/leetcode/disconnect", leetcode_disconnect},
        {"POST", "/leetcode/run", leetcode_run},

        // Companion snapshots, in every mode (companion.h).
        {"POST", "/companion/export", companion_export},
        {"POST", "/companion/import", companion_import, SNAPSHOT_UPLOAD_MAX_BYTES, SNAPSHOT_UPLOAD_TOO_LARGE},

        // The cloud account: sign-in, exchanges, sign-out (account.h).
        {"POST", "/drillwise/connect", account_connect},
        {"POST", "/drillwise/poll", account_poll},
        {"POST", "/drillwise/cancel", account_cancel},
        {"POST", "/drillwise/sync", account_sync},
        {"POST", "/drillwise/sync-now", account_sync_now},
        {"POST", "/drillwise/focus", account_window_focused},
        {"GET", "/drillwise/status", account_status},
        {"POST", "/drillwise/disconnect", account_disconnect},

        // Static files, from memory, with validators and long caching (static_files.h).
        {"GET", R"(/static/(.+))", serve_static},
    };
    return routes;
}

const std::vector<Route>& native_route_table() {
    static const std::vector<Route> routes = {
        {"POST", "/native/drillwise/sync", native_account_sync},
        {"GET", "/native/neetcode/config", native_neetcode_config},
        {"POST", "/native/neetcode/connect", native_neetcode_connect},
        {"POST", "/native/neetcode/sync", native_neetcode_sync, NATIVE_MAX_BYTES},
        {"POST", "/native/neetcode/github-history", native_github_history, NATIVE_MAX_BYTES},
        {"POST", "/native/neetcode/github-check", native_github_check, NATIVE_MAX_BYTES},
        {"POST", "/native/neetcode/disconnect", native_neetcode_disconnect},
    };
    return routes;
}

namespace {

void _register(platform::HttpServer& svr, const std::vector<Route>& table) {
    for (const Route& r : table) {
        const std::string method = r.method;
        if (method == "GET") {
            // The health probe answers while the database is still being brought up to
            // date at start; every other route waits for that (past its read deadline).
            const bool waits = r.handler != healthz;
            svr.Get(r.pattern, [&svr, handler = r.handler, waits](const httplib::Request& req, httplib::Response& res) {
                if (waits) svr.wait_until_ready();
                handler(req, res);
            });
        } else if (method == "POST") {
            svr.Post(r.pattern, [&svr, handler = r.handler, limit = r.max_body, too_large = r.too_large](
                                    const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
                // The handler sees the request with its body; the path captures still
                // point into the original, which outlives the call.
                httplib::Request full = req;
                try {
                    _read_body(full, reader, limit);
                } catch (const HTTPError& e) {
                    res.set_header("Connection", "close");
                    if (e.status != 413 || !too_large) throw;
                    return see_other(res, with_query("/settings", "error", too_large));
                }
                svr.wait_until_ready();
                handler(full, res);
            });
        } else {
            throw std::logic_error("route " + std::string(r.pattern) + " has an unknown method " + method);
        }
    }
}

}  // namespace

void register_routes(platform::HttpServer& svr) {
    _register(svr, route_table());
    if (config::config().IS_IPAD) _register(svr, native_route_table());
}

}  // namespace drillwise::web
