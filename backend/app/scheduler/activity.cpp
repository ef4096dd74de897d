#include "app/scheduler/activity.h"

#include "app/scheduler/localtime.h"

namespace drillwise::scheduler {

std::map<Date, int64_t> _activity_dates(db::Connection& conn) {
    std::map<Date, int64_t> activity;
    auto st = conn.prepare(
        "SELECT reviewed_at FROM reviews "
        "UNION ALL SELECT first_success_at FROM progress WHERE first_success_at IS NOT NULL");
    while (st.step()) {
        const db::Value v = st.column(0);
        if (!v.is_text()) continue;
        if (auto at = _parse_dt(std::string_view(v.as_text()))) ++activity[local_date(*at)];
    }
    return activity;
}

}  // namespace drillwise::scheduler
