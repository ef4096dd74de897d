/*
 * Projects the calendar in two stages. First it gathers the inputs: stored cards grouped by local
 * due date, the pace with its deadline, today's plan and one ordered stream of new problems. Then
 * it walks the days from today, moving each day's reviews into its record and handing out the
 * stream in order. The position in the stream carries over from day to day, so the days must be
 * built in ascending order.
 */
#include "app/stats/workload.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "app/scheduler/daily_plan.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/scheduler/new_problems.h"
#include "app/scheduler/pace.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/plan_settings.h"
#include "app/scheduler/read_snapshot.h"
#include "app/scheduler/relearn.h"
#include "app/scheduler/not_suspended.h"

namespace drillwise::stats {

namespace {

// Limits how far a deadline can stretch the projection; a caller asking for more days than this
// still gets them.
constexpr int64_t MAX_HORIZON_DAYS = 180;
constexpr int64_t MAX_NEW_STREAM = 200;
constexpr size_t TITLES_SHOWN = 8;

// Same bound as the pace's, so a hand-edited buffer cannot overflow a date.
constexpr int64_t MAX_BUFFER_DAYS = 10'000'000;

// The calendar is a read-only view: a card the engine cannot read shows without a
// recall figure instead of failing the page.
std::optional<double> _recall(std::string_view card_json, const DateTime& when, const scheduler::CardEngine& engine) {
    try {
        return scheduler::retrievability(card_json, when, engine);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<WorkloadDay> workload_projection(db::Connection& conn, const scheduler::PlanSettings& settings, int64_t days,
                                             std::optional<DateTime> now_arg) {
    // Held for the whole function, so it must come before the first read.
    const scheduler::ReadSnapshot snapshot(conn);
    const DateTime now = now_arg ? *now_arg : now_utc();
    const Date today = scheduler::local_date(now);
    // Taken at the same `now` as the plan below, since these problems are skipped as reviews in
    // the card loop.
    const auto relearn = scheduler::relearn_candidates(conn, now);

    std::vector<ReviewEntry> overdue;
    std::map<Date, std::vector<ReviewEntry>> by_day;
    const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));
    auto st = conn.prepare(
        "SELECT rs.problem_id, rs.due_at, rs.card_json, p.title, p.difficulty, p.category, p.url "
        "FROM review_state rs JOIN problems p ON p.id = rs.problem_id WHERE " +
        scheduler::not_suspended("rs.problem_id") + " ORDER BY rs.problem_id");
    while (st.step()) {
        const int64_t id = st.column(0).as_int();
        if (relearn.count(id)) continue;  // served as new problems, not as reviews
        auto due = scheduler::_parse_dt(st.column(1).text_or_empty());
        // A card without a due time belongs to no day and is left out.
        if (!due) continue;
        // Days are compared as local dates, so a card due later today counts as due today and has
        // its recall evaluated at `now`.
        const Date day = scheduler::local_date(*due);
        // A future day shows how well the problem will be remembered when it falls due.
        const DateTime when = day <= today ? now : scheduler::local_noon(day);
        const auto card = st.column_text(2);
        ReviewEntry entry{id,
                          st.column(3).text_or_empty(),
                          st.column(4).opt_text(),
                          st.column(5).opt_text(),
                          st.column(6).opt_text(),
                          card ? _recall(*card, when, engine) : std::nullopt};
        (day < today ? overdue : by_day[day]).push_back(std::move(entry));
    }

    const scheduler::PaceInfo pace = scheduler::compute_pace(conn, settings, today);
    const auto deadline = pace.deadline;
    // The deadline day itself is included, hence the plus one: with 28 days asked and a deadline
    // 40 days ahead, the result has 41 records. A nearer deadline never shortens it.
    if (deadline && *deadline >= today)
        days = std::max(days, std::min(deadline->days - today.days + 1, MAX_HORIZON_DAYS));
    // Set exactly when there is a deadline, so the checks of `deadline` below also guard its
    // dereference. It is an exclusive bound: with the deadline on day 100 and a buffer of 7 it is
    // 93, and day 92 is the last to receive new problems.
    std::optional<Date> last_new_day;
    if (deadline) {
        const int64_t buffer = std::clamp(settings.buffer_days, -MAX_BUFFER_DAYS, MAX_BUFFER_DAYS);
        last_new_day = Date{deadline->days - buffer};
    }

    // Today holds what the Today page plans (relearn items first, a heavy day's reduction,
    // problems solved today counted); the days after it take the same stream onwards.
    const scheduler::DailyPlan today_plan = scheduler::build_daily_plan(conn, now);
    std::set<int64_t> planned_today;
    for (const auto& n : today_plan.new_problems) planned_today.insert(n.problem_id);
    // Clamped at 0 so that a negative pace cannot produce a negative stream size.
    const int64_t per_day = std::max<int64_t>(0, scheduler::new_per_study_day(pace, settings.max_new_per_day));
    std::vector<scheduler::NewItem> stream;
    // Today's problems may turn up in the stream and be skipped, so room for them is added: 28
    // days at 3 a day with 4 planned today asks for 27 * 3 + 4 = 85.
    if (per_day > 0 && days > 1)
        stream = scheduler::select_new_problems(
            conn, settings, std::min((days - 1) * per_day + int64_t(planned_today.size()), MAX_NEW_STREAM), pace);
    size_t next_new = 0;

    const auto& study_days = settings.study_days;
    std::vector<WorkloadDay> out;
    // A negative `days` would become a huge size_t; clamped, it reserves nothing and the loop
    // returns an empty list.
    out.reserve(size_t(std::max<int64_t>(days, 0)));
    for (int64_t i = 0; i < days; ++i) {
        WorkloadDay day;
        day.date = Date{today.days + i};
        day.is_study_day = study_days.count(day.date.weekday()) > 0;
        // Overdue entries go in before those due today, so they also come first among the shown
        // titles.
        if (i == 0) day.items = std::move(overdue);
        if (auto it = by_day.find(day.date); it != by_day.end())
            for (auto& e : it->second) day.items.push_back(std::move(e));
        day.reviews = int64_t(day.items.size());
        for (size_t k = 0; k < day.items.size() && k < TITLES_SHOWN; ++k) day.titles.push_back(day.items[k].title);

        if (i == 0) {
            for (const auto& n : today_plan.new_problems)
                day.new_items.push_back({n.problem_id, n.title, n.difficulty, n.category, n.url});
        } else if (day.is_study_day && (!deadline || day.date < *last_new_day)) {
            // `k` counts the problems placed, while `next_new` also moves past those already
            // planned today. A skipped problem therefore does not use up the day's quota, and no
            // stream position is used twice.
            for (int64_t k = 0; k < per_day && next_new < stream.size(); ++next_new) {
                const scheduler::NewItem& n = stream[next_new];
                if (planned_today.count(n.problem_id)) continue;
                day.new_items.push_back({n.problem_id, n.title, n.difficulty, n.category, n.url});
                ++k;
            }
        }
        day.new_planned = int64_t(day.new_items.size());
        // The buffer includes both ends and overlaps the deadline day, which carries both flags.
        day.is_buffer = deadline && *last_new_day <= day.date && day.date <= *deadline;
        day.is_deadline = deadline && day.date == *deadline;
        out.push_back(std::move(day));
    }
    return out;
}

}  // namespace drillwise::stats
