#include "app/scheduler/activity.h"

#include "app/scheduler/localtime.h"

namespace drillwise::scheduler {

std::map<Date, int64_t> _activity_dates(db::Connection& conn) {
    std::map<Date, int64_t> activity;
    auto count = [&](std::string_view sql) {
        auto st = conn.prepare(sql);
        while (st.step()) {
            auto at = _parse_dt(st.column(0).text_or_empty());
            if (at) ++activity[local_date(*at)];
        }
    };
    count("SELECT reviewed_at FROM reviews");
    count("SELECT first_success_at FROM progress WHERE first_success_at IS NOT NULL");
    return activity;
}

}  // namespace drillwise::scheduler
