// The route table: every path the backend answers and the handler that answers it, in
// one list a reader can scan. build_app registers it once.
#pragma once

#include <cstddef>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::platform {
class HttpServer;
}

namespace drillwise::web {

// The largest form body a POST may send: a long note in any script fits many times over.
inline constexpr size_t FORM_MAX_BYTES = 1 << 20;

struct Route {
    const char* method;   // "GET" or "POST"
    const char* pattern;  // the path, or a regular expression with one group per path parameter
    void (*handler)(const httplib::Request&, httplib::Response&);
    size_t max_body = FORM_MAX_BYTES;  // POST only: a larger body is answered 413
    // A form on the settings page: a larger body is answered 303 to /settings with this
    // text as `error`, as the form's other refusals are, in place of the 413.
    const char* too_large = nullptr;
};

// Every route, in matching order: a fixed path comes before a pattern that would also
// match it.
const std::vector<Route>& route_table();

// The tablet's JSON endpoints (native.h), which exist only in iPad mode.
const std::vector<Route>& native_route_table();

// Adds every route of route_table() to `svr`, and in iPad mode (IS_IPAD) those of
// native_route_table(); in any other mode those paths stay unknown, so they answer
// exactly as any unknown path does. A POST route reads its body itself, so that forms of
// any encoding up to the route's max_body reach the handler (and a larger one is refused
// with 413 and a clear text, or with the route's `too_large` redirect). The mode is read
// when this runs.
void register_routes(platform::HttpServer& svr);

}  // namespace drillwise::web
