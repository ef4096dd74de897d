// Every group of routes registers itself here; build_app calls register_routes once.
#pragma once

namespace httplib {
class Server;
}

namespace drillwise::web {

void register_routes(httplib::Server& svr);

}  // namespace drillwise::web
