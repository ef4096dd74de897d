#include "app/stats/activity.h"

#include "app/review_totals.h"
#include "app/scheduler/localtime.h"

namespace drillwise::stats {

namespace {

// Adds one activity unit for a stored timestamp; runs of one date (reviews read in time
// order) are counted first and added to the map once.
class DateCounter {
  public:
    explicit DateCounter(std::map<Date, int64_t>& out) : out_(out) {}
    ~DateCounter() { flush(); }
    void add(std::string_view text) {
        auto at = scheduler::_parse_dt(text);
        if (!at) return;
        const Date day = scheduler::local_date(*at);
        if (run_ > 0 && day_ == day) {
            ++run_;
            return;
        }
        flush();
        day_ = day;
        run_ = 1;
    }
    void flush() {
        if (run_ > 0) out_[day_] += run_;
        run_ = 0;
    }

  private:
    std::map<Date, int64_t>& out_;
    Date day_;
    int64_t run_ = 0;  // units counted for day_, not yet in out_
};

void _add_first_solves(db::Connection& conn, std::map<Date, int64_t>& out) {
    DateCounter dates(out);
    auto solves = conn.prepare("SELECT first_success_at FROM progress WHERE first_success_at IS NOT NULL");
    while (solves.step())
        if (auto text = solves.column_text(0)) dates.add(*text);
}

}  // namespace

std::map<Date, int64_t> _count_activity_dates(db::Connection& conn) {
    std::map<Date, int64_t> out;
    {
        DateCounter dates(out);
        // Served from the reviewed_at index, in time order.
        auto reviews = conn.prepare("SELECT reviewed_at FROM reviews ORDER BY reviewed_at");
        while (reviews.step())
            if (auto text = reviews.column_text(0)) dates.add(*text);
    }
    _add_first_solves(conn, out);
    return out;
}

std::map<Date, int64_t> _activity_dates(db::Connection& conn) {
    if (!db::review_days_usable(conn)) return _count_activity_dates(conn);
    std::map<Date, int64_t> out;
    auto days = conn.prepare("SELECT day, reviews FROM review_days WHERE day <> ? AND reviews > 0 ORDER BY day");
    days.bind({db::NO_DAY});
    while (days.step()) out.emplace_hint(out.end(), Date{days.column(0).as_int()}, days.column(1).as_int());
    _add_first_solves(conn, out);
    return out;
}

}  // namespace drillwise::stats
