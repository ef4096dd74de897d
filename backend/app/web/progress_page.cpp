/*
 * Builds the progress page: it reads the report, the category figures and the failure reasons
 * under one snapshot, then formats them as JSON without touching the database again. A single scan
 * of the problems feeds both the solved bars per category and the ranking of categories that cause
 * the most trouble. The ranking and the score shown beside it use the same function, so they
 * cannot disagree. Labels, bar widths and the heat map's coordinates are all worked out in the
 * formatting stage.
 */
#include "app/web/progress_page.h"

#include <algorithm>
#include <map>
#include <optional>

#include "app/numbers.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/read_snapshot.h"
#include "app/web/browse_view.h"
#include "app/web/row_json.h"

namespace drillwise::web {

namespace {

// Problems per category with their solved count (largest first, then by name), and
// in-app reviews per category by rating from the running totals per problem
// (uncategorised first, then by name: the order the struggle ranking keeps for equal
// scores). One pass over the problems: grouping in SQL sorted every problem twice over
// and cost more than the rest of the page's reading.
struct CategoryScan {
    std::vector<CategoryCount> cats;
    // The name is plain text by now: the null category has been replaced by NO_CATEGORY.
    std::vector<std::pair<std::string, RatingTally>> tallies;
};

CategoryScan _scan_categories(db::Connection& conn) {
    // Ordered by name, which the stable sort below relies on for categories of equal size.
    std::map<std::string, CategoryCount> cats;
    std::map<std::optional<std::string>, RatingTally> tallies;  // no category sorts first
    auto st = conn.prepare(R"SQL(
        SELECT p.category, pr.solved_status, t.reviews, t.again, t.hard
        FROM problems p
        LEFT JOIN progress pr ON pr.problem_id = p.id
        LEFT JOIN review_totals t ON t.problem_id = p.id)SQL");
    // The left joins give nulls for a problem without a progress or totals row; those count as 0.
    auto count = [&st](int i) { return st.column(i).is_null() ? int64_t(0) : st.column(i).as_int(); };
    while (st.step()) {
        const std::optional<std::string> category = st.column(0).opt_text();
        // An uncategorised problem gets no bar of its own, but its reviews still enter the tallies
        // below.
        if (category) {
            CategoryCount& c = cats[*category];
            c.category = *category;
            ++c.total;
            c.solved += count(1);
        }
        // Creates a tally only once there is a review, so a category nobody has reviewed never
        // appears with a total of 0.
        if (count(2) > 0) {
            RatingTally& t = tallies[category];
            t.total += count(2);
            t.again += count(3);
            t.hard += count(4);
        }
    }
    CategoryScan out;
    for (auto& [name, c] : cats) out.cats.push_back(std::move(c));
    // Sorts by size alone and leaves ties in name order: Arrays 10, Graph 25, Trees 10 become
    // Graph, Arrays, Trees.
    std::stable_sort(out.cats.begin(), out.cats.end(),
                     [](const CategoryCount& a, const CategoryCount& b) { return a.total > b.total; });
    // Keeps the map's order, so the null category has to be renamed here, after sorting, and not
    // when it is read.
    for (auto& [name, t] : tallies) out.tallies.emplace_back(name.value_or(NO_CATEGORY), t);
    return out;
}

std::vector<ReasonCount> _reason_counts(db::Connection& conn) {
    std::vector<ReasonCount> out;
    // Equal counts are ordered by reason, which keeps the list the same from one load to the next.
    for (const auto& r : conn.query(R"SQL(
            SELECT failure_reason, reviews AS n FROM failure_reason_totals WHERE reviews > 0
            ORDER BY n DESC, failure_reason)SQL"))
        out.push_back(ReasonCount{r["failure_reason"].as_text(), r["n"].as_int()});
    return out;
}

// Heat map geometry, in SVG user units: square, gap, and room for the labels.
constexpr int CELL = 11;
// From one square's edge to the same edge of the next, so the gap is 14 - 11 = 3.
constexpr int STEP = 14;
constexpr int LEFT = 30;
constexpr int TOP = 18;

// An exact half goes to the even neighbour: 0.125 gives 12%, not 13%.
std::string _pct(double x) { return std::to_string(static_cast<int64_t>(round_half_even(x * 100.0))) + "%"; }

// Rounds down, unlike _pct: 2 of 3 gives a width of 66, where _pct would print 67%. A whole of 0
// gives 0 instead of a division by zero.
int64_t _width(int64_t part, int64_t whole) { return whole > 0 ? part * 100 / whole : 0; }

std::string _day_tip(const stats::HeatDay& d) {
    // Needs a day to be set; _heat_json skips the entries without one before it asks for a tip.
    const Date day = *d.day;
    std::string when = std::string(scheduler::month_abbr(day.month())) + " " + std::to_string(day.day()) + ", " +
                       std::to_string(day.year());
    if (d.count == 0) return "No activity on " + when;
    return plural(d.count, "activity", "activities") + " on " + when;
}

nlohmann::json _heat_json(const stats::ProgressReport& r) {
    nlohmann::json cells = nlohmann::json::array();
    // Each week is a column and each weekday a row, Monday on top. The Friday of the third week (w
    // = 2, i = 4) lands at x = 30 + 28 = 58 and y = 18 + 56 = 74.
    for (size_t w = 0; w < r.weeks.size(); ++w)
        for (int i = 0; i < 7; ++i) {
            const auto& d = r.weeks[w][i];
            if (!d.day) continue;  // after today: nothing to draw
            nlohmann::json cell = nlohmann::json::object();
            put_sorted(cell, "count", d.count);
            put_sorted(cell, "date", d.day->iso());
            put_sorted(cell, "level", d.level);
            put_sorted(cell, "tip", _day_tip(d));
            put_sorted(cell, "x", LEFT + static_cast<int>(w) * STEP);
            put_sorted(cell, "y", TOP + i * STEP);
            cells.push_back(std::move(cell));
        }
    nlohmann::json months = nlohmann::json::array();
    for (const auto& [col, name] : r.month_labels) months.push_back({{"x", LEFT + col * STEP}, {"label", name}});
    nlohmann::json days = nlohmann::json::array();
    // The label's y lies 2 units above the lower edge of its row: Wednesday's squares run from 46
    // to 57 and its label gets 55.
    for (auto [i, name] : {std::pair{0, "Mon"}, {2, "Wed"}, {4, "Fri"}})
        days.push_back({{"y", TOP + i * STEP + CELL - 2}, {"label", name}});
    return {{"cells", std::move(cells)},
            {"months", std::move(months)},
            {"days", std::move(days)},
            {"cell", CELL},
            {"width", LEFT + static_cast<int>(r.weeks.size()) * STEP},
            {"height", TOP + 7 * STEP},
            {"month_y", TOP - 6}};
}

struct AnswerKind {
    const char* key;
    const char* label;
    // A pointer to the member, so that one loop can read all four counts by way of the table.
    int64_t stats::AnswerCounts::*count;
};
// This order sets the order of the answer parts and of the words in answers_label.
constexpr AnswerKind ANSWER_KINDS[] = {{"again", "Again", &stats::AnswerCounts::again},
                                       {"hard", "Hard", &stats::AnswerCounts::hard},
                                       {"good", "Good", &stats::AnswerCounts::good},
                                       {"easy", "Easy", &stats::AnswerCounts::easy}};

// The true retention beside its answers: `retention` (null without answers),
// `has_retention`, `retention_pct`, `retention_label` ("Passed 78% of 40 reviews"),
// `answers` (the four counts), `answer_parts` (key, label, count, `shown` when above 0,
// share of the answers, in the order again, hard, good, easy) and `answers_label` ("3 again · 2 hard · ...").
void _add_retention(nlohmann::json& j, const stats::AnswerCounts& a, std::optional<double> retention) {
    const int64_t answered = a.answered();
    nlohmann::json counts = nlohmann::json::object();
    nlohmann::json parts = nlohmann::json::array();
    std::string label;
    for (const auto& kind : ANSWER_KINDS) {
        const int64_t n = a.*kind.count;
        counts[kind.key] = n;
        nlohmann::json part = nlohmann::json::object();
        part["key"] = kind.key;
        part["label"] = kind.label;
        part["count"] = n;
        part["shown"] = n > 0;
        // Each share is rounded by itself, so they need not add up to 100: counts of 1, 1, 1 and 0
        // give 33%, 33%, 33% and 0%. Without answers each share is 0%.
        part["pct"] = _pct(answered ? double(n) / double(answered) : 0.0);
        parts.push_back(std::move(part));
        if (!label.empty()) label += " · ";
        label += std::to_string(n) + " " + kind.key;
    }
    j["answers"] = std::move(counts);
    j["answer_parts"] = std::move(parts);
    j["answers_label"] = label;
    j["retention"] = retention ? nlohmann::json(*retention) : nlohmann::json(nullptr);
    j["has_retention"] = retention.has_value();
    // No retention is shown as a dash, to keep it apart from a true 0%.
    j["retention_pct"] = retention ? _pct(*retention) : std::string("—");
    j["retention_label"] = retention ? "Passed " + _pct(*retention) + " of " + plural(answered, "review", "reviews")
                                     : std::string("No reviews yet");
}

// The report's figures for the page; its week grid is drawn from `heat` instead.
nlohmann::json _report_json(const stats::ProgressReport& r) {
    nlohmann::json patterns = nlohmann::json::array();
    for (const auto& p : r.patterns) {
        nlohmann::json j = {{"category", p.category},
                            {"total", p.total},
                            {"solved", p.solved},
                            {"tracked", p.tracked},
                            {"reviews", p.reviews},
                            {"confidence", p.confidence ? nlohmann::json(*p.confidence) : nlohmann::json(nullptr)},
                            {"label", p.label},
                            {"hue", hue_json(p.category)},
                            {"solved_label", std::to_string(p.solved) + "/" + std::to_string(p.total) + " solved"},
                            {"tracked_label", p.tracked ? plural(p.tracked, "problem", "problems") + " tracked"
                                                        : std::string("No reviewed cards yet")},
                            {"reviews_label", plural(p.reviews, "review", "reviews")}};
        // This call and the next add their members to the same object, so their keys must not
        // clash with those set above.
        add_recall(j, p.confidence);
        _add_retention(j, p.answers, p.retention);
        patterns.push_back(std::move(j));
    }
    // has_patterns asks the report and not the local array, which has been moved from by then.
    nlohmann::json j = {
        {"solved_total", r.solved_total},
        {"reviews_total", r.reviews_total},
        {"active_days", r.active_days},
        {"current_streak", r.current_streak},
        {"longest_streak", r.longest_streak},
        {"avg_confidence", r.avg_confidence ? nlohmann::json(*r.avg_confidence) : nlohmann::json(nullptr)},
        {"tracked_total", r.tracked_total},
        {"patterns", std::move(patterns)},
        {"has_patterns", !r.patterns.empty()},
        {"current_streak_label", plural(r.current_streak, "day", "days")},
        {"longest_streak_label", plural(r.longest_streak, "day", "days")},
        {"avg_confidence_pct", r.avg_confidence ? _pct(*r.avg_confidence) : std::string("—")},
        {"avg_confidence_label", stats::_confidence_label(r.avg_confidence)},
        {"tracked_label", plural(r.tracked_total, "problem", "problems") + " tracked"},
    };
    // The same helper as for each pattern, so the overall figures and the patterns carry the same
    // retention keys.
    _add_retention(j, r.answers, r.retention);
    return j;
}

}  // namespace

double struggle_score(const RatingTally& t) {
    if (t.total <= 0) return 0.0;
    // An "again" counts in full and a "hard" by half: 3 again and 2 hard in 10 reviews score (3 +
    // 1) / 10 = 0.4. Without reviews the score is 0, which avoids dividing by zero.
    return (static_cast<double>(t.again) + 0.5 * static_cast<double>(t.hard)) / static_cast<double>(t.total);
}

ProgressPage build_progress_page(db::Connection& conn, const DateTime& now) {
    // Held until the return, so the report, the scan and the reasons are all read within it.
    const scheduler::ReadSnapshot snapshot(conn);
    ProgressPage page;
    page.report = stats::build_report(conn, now);
    CategoryScan scan = _scan_categories(conn);
    page.cats = std::move(scan.cats);
    // A category needs two reviews to be ranked; with one, a single "again" would already score
    // 1.0. The tallies are moved out, so scan is not used after this.
    for (auto& tally : scan.tallies)
        if (tally.second.total >= 2) page.weak.push_back(std::move(tally));
    std::stable_sort(page.weak.begin(), page.weak.end(), [](const auto& a, const auto& b) {
        return struggle_score(a.second) > struggle_score(b.second);
    });
    // The cut comes after the sort, so the highest scores stay. The check matters because resize
    // would pad a shorter list with empty entries.
    if (page.weak.size() > WEAK_LIMIT) page.weak.resize(WEAK_LIMIT);
    page.reasons = _reason_counts(conn);
    return page;
}

nlohmann::json progress_context(const ProgressPage& page) {
    nlohmann::json cats = nlohmann::json::array();
    for (const auto& c : page.cats)
        cats.push_back({{"category", c.category},
                        {"total", c.total},
                        {"solved", c.solved},
                        {"hue", hue_json(c.category)},
                        {"solved_label", std::to_string(c.solved) + "/" + std::to_string(c.total)},
                        {"width", _width(c.solved, c.total)}});

    nlohmann::json weak = nlohmann::json::array();
    for (const auto& [category, t] : page.weak) {
        const double score = struggle_score(t);
        // NO_CATEGORY stands for a missing category and gets a null hue. The width is rounded as
        // in score_pct, so a score of 0.4 gives 40 and "40%".
        weak.push_back({{"category", category},
                        {"tallies", {{"total", t.total}, {"again", t.again}, {"hard", t.hard}}},
                        {"hue", category == NO_CATEGORY ? nlohmann::json(nullptr) : hue_json(category)},
                        {"score", score},
                        {"score_pct", _pct(score)},
                        {"width", static_cast<int64_t>(round_half_even(score * 100.0))},
                        {"detail", plural(t.again, "again", "again") + " · " + plural(t.hard, "hard", "hard") +
                                       " of " + plural(t.total, "review", "reviews")}});
    }

    // Bars are measured against the largest reason, shares against the sum. Counts of 6, 3 and 1
    // give widths of 100, 50 and 16, and shares of 60%, 30% and 10%.
    int64_t most = 0, all = 0;
    for (const auto& r : page.reasons) {
        most = std::max(most, r.n);
        all += r.n;
    }
    nlohmann::json reasons = nlohmann::json::array();
    for (const auto& r : page.reasons)
        reasons.push_back({{"failure_reason", r.failure_reason},
                           {"n", r.n},
                           {"width", _width(r.n, most)},
                           {"share", _pct(all ? static_cast<double>(r.n) / static_cast<double>(all) : 0.0)}});

    return {
        {"title", "Progress"},
        {"report", _report_json(page.report)},
        {"heat", _heat_json(page.report)},
        {"cats", std::move(cats)},
        {"weak", std::move(weak)},
        {"reasons", std::move(reasons)},
        {"has_cats", !page.cats.empty()},
        {"has_weak", !page.weak.empty()},
        {"has_reasons", !page.reasons.empty()},
    };
}

}  // namespace drillwise::web
