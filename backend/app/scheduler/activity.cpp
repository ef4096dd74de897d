#include "app/scheduler/activity.h"

#include "app/scheduler/localtime.h"

namespace drillwise::scheduler {

std::map<Date, int64_t> _activity_dates(db::Connection& conn) {
    std::map<Date, int64_t> activity;
    // The reviews come in time order (through their reviewed_at index), so runs of one
    // date are common: count a run, then add it to the map once.
    std::optional<Date> run_date;
    int64_t run = 0;
    auto st = conn.prepare(
        "SELECT reviewed_at FROM reviews "
        "UNION ALL SELECT first_success_at FROM progress WHERE first_success_at IS NOT NULL");
    while (st.step()) {
        const db::Value v = st.column(0);
        if (!v.is_text()) continue;
        auto at = _parse_dt(std::string_view(v.as_text()));
        if (!at) continue;
        const Date day = local_date(*at);
        if (run_date == day) {
            ++run;
            continue;
        }
        if (run_date) activity[*run_date] += run;
        run_date = day;
        run = 1;
    }
    if (run_date) activity[*run_date] += run;
    return activity;
}

}  // namespace drillwise::scheduler
