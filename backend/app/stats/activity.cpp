#include "app/stats/activity.h"

#include "app/scheduler/localtime.h"

namespace drillwise::stats {

namespace {

// Adds one activity unit for a stored timestamp; runs of one date (reviews of one
// problem come in time order) are counted first and added to the map once.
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

}  // namespace

ActivityPass _activity_pass(db::Connection& conn) {
    ActivityPass pass;
    {
        DateCounter dates(pass.dates);
        // Served from the (problem_id, reviewed_at) index: by problem, then by time.
        auto reviews = conn.prepare("SELECT problem_id, reviewed_at FROM reviews ORDER BY problem_id, reviewed_at");
        std::optional<int64_t> problem;
        int64_t* count = nullptr;
        while (reviews.step()) {
            const int64_t id = reviews.column(0).as_int();
            if (problem != id) {
                problem = id;
                count = &pass.reviews_per_problem[id];
            }
            ++*count;
            if (auto text = reviews.column_text(1)) dates.add(*text);
        }
        auto solves = conn.prepare("SELECT first_success_at FROM progress WHERE first_success_at IS NOT NULL");
        while (solves.step())
            if (auto text = solves.column_text(0)) dates.add(*text);
    }
    return pass;
}

std::map<Date, int64_t> _activity_dates(db::Connection& conn) { return _activity_pass(conn).dates; }

}  // namespace drillwise::stats
