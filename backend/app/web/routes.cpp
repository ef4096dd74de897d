#include "app/web/routes.h"

#include "app/web/browse.h"
#include "app/web/practice_sync.h"
#include "app/web/settings.h"
#include "app/web/today_review.h"

namespace drillwise::web {

void register_routes(httplib::Server& svr) {
    register_today_review_routes(svr);
    register_settings_routes(svr);
    register_browse_routes(svr);
    register_practice_sync_routes(svr);
}

}  // namespace drillwise::web
