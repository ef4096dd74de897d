// The web application: the HTTP server with its routes, static files, request guard and
// error answers, plus the process-wide objects every page shares.
#pragma once

namespace drillwise::platform {
class HttpServer;
}

namespace drillwise::web {

// The content policy of every answer: everything from this origin, images also from
// data: and blob: addresses, no plugins, no <base>, form posts to this origin (and the
// tablet's drillwise: return address), and no framing by anyone. Scripts only from files
// of this origin: no inline script or event handler runs, so markup that slipped into a
// page could not act (every page script lives in static/, and data a script needs
// travels in data- attributes or a <script type="application/json"> block, which is
// never run). Inline styles stay allowed: pages set colours and widths in style=.
inline constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'self' drillwise:; frame-ancestors 'none'";

// Sets up `svr` with every route of the application, the request guard, the security
// headers and compression of every answer, and error pages. Creates the process-wide
// objects on first call. Touches no database: the first connection opens with the first
// request that needs one. The server's worker pool and read deadlines are its own
// (platform/http_server.h).
void build_app(platform::HttpServer& svr);

// The work the server does by itself while it serves: the background account exchange.
// start_background_work once the database is ready; stop_background_work after the
// server stopped (it returns within about a second and a half, also mid-exchange).
void start_background_work();
void stop_background_work();

}  // namespace drillwise::web
