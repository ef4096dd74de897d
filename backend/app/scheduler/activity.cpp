#include "app/scheduler/activity.h"

#include "app/scheduler/localtime.h"

namespace drillwise::scheduler {

std::map<Date, int64_t> _activity_dates(db::Connection& conn) {
    std::map<Date, int64_t> activity;
    auto st = conn.prepare(
        "SELECT reviewed_at FROM reviews "
        "UNION ALL SELECT first_success_at FROM progress WHERE first_success_at IS NOT NULL");
    while (st.step()) {
        auto at = _parse_dt(st.column(0).text_or_empty());
        if (at) ++activity[local_date(*at)];
    }
    return activity;
}

}  // namespace drillwise::scheduler
