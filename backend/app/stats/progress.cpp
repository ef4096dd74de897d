#include "app/stats/progress.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <stdexcept>

#include "app/stats/activity.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/read_snapshot.h"
#include "app/stats/streaks.h"

namespace drillwise::stats {

namespace {

std::optional<double> _mean(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

// A card the engine cannot read or evaluate counts as untracked rather than failing
// the whole page.
std::optional<double> _recall(std::string_view card_json, const DateTime& now) {
    try {
        return scheduler::retrievability(card_json, now);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace

std::string _confidence_label(std::optional<double> confidence) {
    if (!confidence) return "No data";
    if (*confidence >= 0.85) return "Solid";
    if (*confidence >= 0.7) return "Developing";
    return "At risk";
}

ProgressReport build_report(db::Connection& conn, std::optional<DateTime> now_arg) {
    const scheduler::ReadSnapshot snapshot(conn);
    const DateTime now = now_arg ? *now_arg : now_utc();
    const Date today = scheduler::local_date(now);
    ProgressReport report;

    auto totals = conn.query_one(
        "SELECT (SELECT COUNT(*) FROM progress WHERE solved_status = 1), (SELECT COUNT(*) FROM reviews)");
    report.solved_total = (*totals)[0].as_int();
    report.reviews_total = (*totals)[1].as_int();

    ActivityPass pass = _activity_pass(conn);
    const auto& activity = pass.dates;
    report.active_days = int64_t(activity.size());
    const Streaks streaks = _streaks(activity, today);
    report.current_streak = streaks.current;
    report.longest_streak = streaks.longest;
    Heatmap heat = _heatmap(activity, today);
    report.weeks = std::move(heat.weeks);
    report.month_labels = std::move(heat.month_labels);

    const auto& reviews_per_problem = pass.reviews_per_problem;

    struct Category {
        PatternStat stat;
        std::vector<double> recall;
    };
    std::vector<Category> categories;  // in order of first appearance
    std::map<std::string, size_t> index;
    std::vector<double> overall;
    auto st = conn.prepare(
        "SELECT p.category, COALESCE(pr.solved_status, 0), rs.card_json, p.id FROM problems p "
        "LEFT JOIN progress pr ON pr.problem_id = p.id LEFT JOIN review_state rs ON rs.problem_id = p.id "
        "WHERE p.category IS NOT NULL AND p.category <> '' ORDER BY p.id");
    while (st.step()) {
        std::string category = st.column(0).as_text();
        auto [it, added] = index.emplace(category, categories.size());
        if (added) {
            categories.emplace_back();
            categories.back().stat.category = category;
        }
        Category& c = categories[it->second];
        ++c.stat.total;
        if (auto n = reviews_per_problem.find(st.column(3).as_int()); n != reviews_per_problem.end())
            c.stat.reviews += n->second;
        db::Value solved = st.column(1);
        c.stat.solved += solved.is_null() ? 0 : solved.as_int();
        const auto card = st.column_text(2);
        if (!card) continue;
        if (auto r = _recall(*card, now)) {
            ++c.stat.tracked;
            c.recall.push_back(*r);
            overall.push_back(*r);
        }
    }

    for (auto& c : categories) {
        c.stat.confidence = _mean(c.recall);
        c.stat.label = _confidence_label(c.stat.confidence);
        report.patterns.push_back(std::move(c.stat));
    }
    std::stable_sort(report.patterns.begin(), report.patterns.end(),
                     [](const PatternStat& a, const PatternStat& b) { return a.total > b.total; });
    report.tracked_total = int64_t(overall.size());
    report.avg_confidence = _mean(overall);
    return report;
}

}  // namespace drillwise::stats
