#include "app/web/routes.h"

#include <httplib.h>

#include <stdexcept>
#include <string>

#include "app/web/browse.h"
#include "app/web/practice_sync.h"
#include "app/web/settings.h"
#include "app/web/today_review.h"

namespace drillwise::web {

namespace {

// The desktop shell polls this until the backend is ready; it must not depend on the
// database or the data directory.
void healthz(const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"ok\": true}", "application/json");
}

}  // namespace

const std::vector<Route>& route_table() {
    static const std::vector<Route> routes = {
        {"GET", "/healthz", healthz},

        // The daily loop (today_review.h).
        {"GET", "/", today},
        {"GET", R"(/review/([^/]+))", review_page},
        {"POST", R"(/review/([^/]+))", submit_review},
        {"POST", R"(/review/([^/]+)/history/([^/]+))", edit_review},
        {"POST", "/events/clear", clear_events},  // before the pattern, so "clear" is no prompt id
        {"POST", R"(/events/([^/]+))", resolve_event},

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
        {"POST", "/settings/wallpaper/upload", upload_wallpaper},
        {"POST", "/settings/local-cache/delete", delete_local_cache},
        {"GET", R"(/userwall/(.+))", userwall},

        // Practice sites: connection, syncs, progress and onboarding (practice_sync.h).
        {"GET", "/onboarding", onboarding_page},
        {"POST", "/sync/connect", neetcode_connect},
        {"POST", "/sync/disconnect", neetcode_disconnect},
        {"GET", "/sync/progress", sync_progress_answer},
        {"POST", "/sync/cancel", sync_cancel},
        {"POST", "/sync/run", neetcode_run},
        {"GET", "/sync", sync_old_address},
        {"POST", "/leetcode/connect", leetcode_connect},
        {"POST", "/leetcode/disconnect", leetcode_disconnect},
        {"POST", "/leetcode/run", leetcode_run},
    };
    return routes;
}

void register_routes(httplib::Server& svr) {
    for (const Route& r : route_table()) {
        const std::string method = r.method;
        if (method == "GET")
            svr.Get(r.pattern, r.handler);
        else if (method == "POST")
            svr.Post(r.pattern, r.handler);
        else
            throw std::logic_error("route " + std::string(r.pattern) + " has an unknown method " + method);
    }
}

}  // namespace drillwise::web
