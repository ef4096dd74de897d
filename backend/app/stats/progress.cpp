/*
 * Builds the progress report in one pass over several queries. Overall answer totals come from the
 * per-problem running totals, and one date-to-count map feeds the active days, the streaks and the
 * heat map. A single scan of the categorised problems then adds up counts and predicted recall per
 * category. Means, labels and ordering are worked out after the scan, once the sums are complete.
 */
#include "app/stats/progress.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "app/stats/activity.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/read_snapshot.h"
#include "app/stats/streaks.h"
#include "app/scheduler/not_suspended.h"

namespace drillwise::stats {

namespace {

// A card the engine cannot read or evaluate counts as untracked rather than failing
// the whole page.
std::optional<double> _recall(std::string_view card_json, const DateTime& now, const scheduler::CardEngine& engine) {
    // Just std::invalid_argument becomes "no figure"; any other exception still leaves the report,
    // so a database failure is not hidden as an untracked card.
    try {
        return scheduler::retrievability(card_json, now, engine);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace

// The bounds are inclusive and tested from the top down, so 0.85 is "Solid" and 0.7 is
// "Developing".
std::string _confidence_label(std::optional<double> confidence) {
    if (!confidence) return "No data";
    if (*confidence >= 0.85) return "Solid";
    if (*confidence >= 0.7) return "Developing";
    return "At risk";
}

std::optional<double> AnswerCounts::pass_rate() const {
    const int64_t n = answered();
    // No answers gives nullopt, which avoids dividing by zero and keeps "no data" apart from a
    // real 0%. With again 1, hard 1, good 2 and easy 0 the rate is 3 / 4 = 0.75.
    if (n <= 0) return std::nullopt;
    return double(hard + good + easy) / double(n);
}

AnswerCounts& AnswerCounts::operator+=(const AnswerCounts& o) {
    again += o.again;
    hard += o.hard;
    good += o.good;
    easy += o.easy;
    return *this;
}

ProgressReport build_report(db::Connection& conn, std::optional<DateTime> now_arg) {
    // Constructed before the first query and destroyed after the last, so it must stay at the top.
    const scheduler::ReadSnapshot snapshot(conn);
    const DateTime now = now_arg ? *now_arg : now_utc();
    const Date today = scheduler::local_date(now);
    ProgressReport report;

    // An aggregate without GROUP BY yields one row even from an empty table, so the result can be
    // dereferenced; COALESCE turns the NULL sums of that case into 0.
    auto totals = conn.query_one(
        "SELECT (SELECT COUNT(*) FROM progress WHERE solved_status = 1), "
        "COALESCE(SUM(reviews), 0), COALESCE(SUM(again), 0), COALESCE(SUM(hard), 0), COALESCE(SUM(good), 0), "
        "COALESCE(SUM(easy), 0) FROM review_totals");
    report.solved_total = (*totals)[0].as_int();
    report.reviews_total = (*totals)[1].as_int();
    report.answers = AnswerCounts{(*totals)[2].as_int(), (*totals)[3].as_int(), (*totals)[4].as_int(),
                                  (*totals)[5].as_int()};
    report.retention = report.answers.pass_rate();

    const auto activity = _activity_dates(conn);
    report.active_days = int64_t(activity.size());
    const Streaks streaks = _streaks(activity, today);
    report.current_streak = streaks.current;
    report.longest_streak = streaks.longest;
    Heatmap heat = _heatmap(activity, today);
    report.weeks = std::move(heat.weeks);
    report.month_labels = std::move(heat.month_labels);

    // The running sum stays outside PatternStat because the report carries the mean alone.
    struct Category {
        PatternStat stat;
        double recall_sum = 0;
    };
    std::vector<Category> categories;  // in order of first appearance
    // Maps a category to its position in the vector, not to a pointer, since growing the vector
    // moves its elements. std::less<> allows lookup by string_view without building a string.
    std::map<std::string, size_t, std::less<>> index;
    double overall_sum = 0;
    const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));
    auto st = conn.prepare(
        // A suspended card counts as no card in the recall figures until it is resumed.
        "SELECT p.category, COALESCE(pr.solved_status, 0), CASE WHEN " + scheduler::not_suspended("p.id") +
        " THEN rs.card_json END, t.reviews, t.again, t.hard, t.good, t.easy "
        "FROM problems p LEFT JOIN progress pr ON pr.problem_id = p.id "
        "LEFT JOIN review_state rs ON rs.problem_id = p.id LEFT JOIN review_totals t ON t.problem_id = p.id "
        "WHERE p.category IS NOT NULL AND p.category <> '' ORDER BY p.id");
    while (st.step()) {
        const auto text = st.column_text(0);
        const std::string_view category = text ? *text : std::string_view(st.column(0).as_text());
        auto it = index.find(category);
        if (it == index.end()) {
            it = index.emplace(std::string(category), categories.size()).first;
            categories.emplace_back();
            categories.back().stat.category = std::string(category);
        }
        Category& c = categories[it->second];
        ++c.stat.total;
        db::Value solved = st.column(1);
        c.stat.solved += solved.is_null() ? 0 : solved.as_int();
        // The LEFT JOIN leaves these columns NULL for a problem without a totals row; it still
        // counts in the category's total.
        if (!st.column(3).is_null()) {
            c.stat.reviews += st.column(3).as_int();
            c.stat.answers += AnswerCounts{st.column(4).as_int(), st.column(5).as_int(), st.column(6).as_int(),
                                           st.column(7).as_int()};
        }
        // Recall is the figure of reviewed cards: a card built from solve dates alone
        // would show a pattern with no review as "Solid".
        const auto card = st.column_text(2);
        // A suspended card arrives here as NULL, so its problem drops out of recall but keeps its
        // share of total, solved and reviews.
        if (!card || st.column(3).is_null() || st.column(3).as_int() <= 0) continue;
        if (auto r = _recall(*card, now, engine)) {
            ++c.stat.tracked;
            c.recall_sum += *r;
            overall_sum += *r;
            ++report.tracked_total;
        }
    }

    for (auto& c : categories) {
        if (c.stat.tracked > 0) c.stat.confidence = c.recall_sum / double(c.stat.tracked);
        c.stat.label = _confidence_label(c.stat.confidence);
        c.stat.retention = c.stat.answers.pass_rate();
        report.patterns.push_back(std::move(c.stat));
    }
    // Stability keeps categories of equal size in the order of first appearance.
    std::stable_sort(report.patterns.begin(), report.patterns.end(),
                     [](const PatternStat& a, const PatternStat& b) { return a.total > b.total; });
    // Weighted by problem, not by category: one card at 0.9 and three at 0.5 elsewhere give 2.4 /
    // 4 = 0.6, not 0.7.
    if (report.tracked_total > 0) report.avg_confidence = overall_sum / double(report.tracked_total);
    return report;
}

}  // namespace drillwise::stats
