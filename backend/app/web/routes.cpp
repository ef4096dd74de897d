#include "app/web/routes.h"

namespace drillwise::web {

void register_routes(httplib::Server&) {}

}  // namespace drillwise::web
