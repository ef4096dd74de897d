// The route table: every path the backend answers and the handler that answers it, in
// one list a reader can scan. build_app registers it once.
#pragma once

#include <functional>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

struct Route {
    const char* method;   // "GET" or "POST"
    const char* pattern;  // the path, or a regular expression with one group per path parameter
    void (*handler)(const httplib::Request&, httplib::Response&);
};

// Every route, in matching order: a fixed path comes before a pattern that would also
// match it.
const std::vector<Route>& route_table();

// Adds every route of route_table() to `svr`.
void register_routes(httplib::Server& svr);

}  // namespace drillwise::web
