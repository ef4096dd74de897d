// The read-only browse pages: /reviews, /problems, /animations, /calendar, /progress,
// and /analytics, the old address of /progress. Each request opens its own connection,
// builds the page's context (the *_page.h builders) and renders it; none writes.
#pragma once

namespace httplib {
class Server;
}

namespace drillwise::web {

// Adds the browse routes to `svr`.
void register_browse_routes(httplib::Server& svr);

}  // namespace drillwise::web
