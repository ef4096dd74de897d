#include "app/services/quick_check.h"

namespace drillwise::services {

// Until the GitHub history reader lands, every installation behaves as one without a
// repository set.
int quick_check(db::Connection&) { return 0; }

}  // namespace drillwise::services
