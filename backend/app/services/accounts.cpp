#include "app/services/accounts.h"

namespace drillwise::services {

std::map<std::string, int64_t> clear_local_cache(db::Connection& conn) {
    std::map<std::string, int64_t> counts;
    for (const char* table : {"problems", "progress", "reviews", "submissions"})
        counts[table] = conn.scalar(std::string("SELECT count(*) FROM ") + table).as_int();
    return counts;
}

}  // namespace drillwise::services
