#include "app/web/routes.h"

#include "app/web/browse.h"

namespace drillwise::web {

void register_routes(httplib::Server& svr) {
    register_browse_routes(svr);
}

}  // namespace drillwise::web
