#include "app/services/catalog_queries.h"

namespace drillwise::services {

bool catalog_empty(db::Connection& conn) { return !conn.query_one("SELECT 1 FROM problems LIMIT 1"); }

}  // namespace drillwise::services
