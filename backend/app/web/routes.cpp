#include "app/web/routes.h"

#include <httplib.h>

#include <stdexcept>
#include <string>

#include "app/web/browse.h"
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
        {"POST", R"(/undo/([^/]+))", undo_change},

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
