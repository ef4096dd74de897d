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
};

// Every route, in matching order: a fixed path comes before a pattern that would also
// match it.
const std::vector<Route>& route_table();

// Adds every route of route_table() to `svr`. A POST route reads its body itself, so
// that forms of any encoding up to the route's max_body reach the handler (and a larger
// one is refused with 413 and a clear text); every route then tells the server that its
// request is read (HttpServer::request_read) before the handler runs.
void register_routes(platform::HttpServer& svr);

}  // namespace drillwise::web
