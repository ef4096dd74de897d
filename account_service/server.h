// The `serve` command: the HTTP server with every route, a log line per request, and a
// graceful stop on SIGTERM or SIGINT (stop accepting, finish the requests in flight,
// exit 0).
#pragma once

#include "account_service/http_server.h"
#include "account_service/service_context.h"

namespace drillwise::account_service {

// Registers every route and the error, exception and log handlers on `server`. `ctx`
// must outlive it. Log lines (method, path without query, status, milliseconds) go to
// stderr; they never carry a token, a code or a password.
void build_server(HttpServer& server, ServiceContext& ctx);

// Opens the storage, listens on the configured address and serves until SIGTERM or
// SIGINT. Prints "listening on http://HOST:PORT" on stdout once it accepts connections.
// Returns the process exit status: 0 after a graceful stop, 1 when the database cannot
// be opened or the address cannot be bound (with the reason on stderr).
int serve(ServeSettings settings);

}  // namespace drillwise::account_service
