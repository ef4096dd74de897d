// The web application: the HTTP server with its routes, static files, request guard and
// error answers, plus the process-wide objects every page shares.
#pragma once

namespace httplib {
class Server;
}

namespace drillwise::web {

// Worker threads of the server. A practice-site sync runs inside its request for minutes,
// so the pool is large enough that page loads never wait behind one.
inline constexpr int WORKER_THREADS = 32;

// Sets up `svr` with every route of the application. Creates the process-wide objects on
// first call. Touches no database: the first connection opens with the first request
// that needs one.
void build_app(httplib::Server& svr);

}  // namespace drillwise::web
