// The progress page's own figures: problems per category, the struggle ranking of
// weak categories and the failure reasons.
#include "app/web/progress_page.h"

#include <gtest/gtest.h>

#include "support/study_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::testing;

namespace {

void _reviews(db::Connection& conn, int64_t problem, std::initializer_list<const char*> ratings) {
    int k = 0;
    for (const char* rating : ratings)
        add_review(conn, problem, {.reviewed_at = "2026-03-0" + std::to_string(1 + k++) + "T10:00:00+00:00",
                                   .rating = rating});
}

}  // namespace

TEST(ProgressPage, WeakCategoriesRankByStruggleScore) {
    TempDataDir data;
    FixedClock clock(iso("2026-03-10T12:00:00+00:00"), 0);
    auto conn = data.connect();
    auto mixed = add_problem(conn, {.slug = "mixed", .category = "Mixed"});
    _reviews(conn, mixed, {"again", "hard", "good"});  // (1 + 0.5) / 3 = 0.5
    auto bad = add_problem(conn, {.slug = "bad", .category = "Bad"});
    _reviews(conn, bad, {"again", "again"});  // 1.0
    auto once = add_problem(conn, {.slug = "once", .category = "Once"});
    _reviews(conn, once, {"again"});  // a single review is never weak
    auto fine = add_problem(conn, {.slug = "fine", .category = "Fine"});
    _reviews(conn, fine, {"good", "easy"});  // 0.0, still listed
    auto loose = add_problem(conn, {.slug = "loose"});  // no category: tallied under "—"
    _reviews(conn, loose, {"hard", "good", "good", "good"});  // 0.125
    auto tie = add_problem(conn, {.slug = "tie", .category = "Another"});
    _reviews(conn, tie, {"hard", "good", "good", "good"});  // 0.125, after "—"

    auto page = web::build_progress_page(conn, now_utc());
    std::vector<std::pair<std::string, double>> weak;
    for (const auto& [cat, t] : page.weak) weak.emplace_back(cat, web::struggle_score(t));
    EXPECT_EQ(weak, (std::vector<std::pair<std::string, double>>{
                        {"Bad", 1.0}, {"Mixed", 0.5}, {"—", 0.125}, {"Another", 0.125}, {"Fine", 0.0}}));
    EXPECT_EQ(page.weak[1].second.total, 3);
    EXPECT_EQ(page.weak[1].second.again, 1);
    EXPECT_EQ(page.weak[1].second.hard, 1);
    EXPECT_EQ(page.report.reviews_total, 16);
}

TEST(ProgressPage, AtMostEightWeakCategories) {
    TempDataDir data;
    auto conn = data.connect();
    for (int k = 0; k < 10; ++k) {
        auto p = add_problem(conn, {.slug = "p" + std::to_string(k), .category = "C" + std::to_string(k)});
        _reviews(conn, p, {"again", k % 2 ? "good" : "again"});
    }
    auto page = web::build_progress_page(conn, iso("2026-03-10T12:00:00+00:00"));
    ASSERT_EQ(page.weak.size(), web::WEAK_LIMIT);
    // The five all-again categories first, in name order, then the half-again ones.
    EXPECT_EQ(page.weak[0].first, "C0");
    EXPECT_EQ(page.weak[4].first, "C8");
    EXPECT_EQ(page.weak[5].first, "C1");
    EXPECT_EQ(page.weak[7].first, "C5");
}

TEST(ProgressPage, CategoriesAndFailureReasons) {
    TempDataDir data;
    auto conn = data.connect();
    for (int k = 0; k < 3; ++k) {
        auto p = add_problem(conn, {.slug = "a" + std::to_string(k), .category = "Arrays"});
        if (k < 2) add_progress(conn, p);
    }
    auto t = add_problem(conn, {.slug = "t", .category = "Trees"});
    add_progress(conn, t, {.solved_status = 0});
    auto g = add_problem(conn, {.slug = "g", .category = "Graphs"});
    add_problem(conn, {.slug = "loose"});  // no category: not in cats
    for (auto reason : {"Forgot the pattern", "Edge cases", "Forgot the pattern", "", "Edge cases",
                        "Forgot the pattern"})
        add_review(conn, g, {.reviewed_at = "2026-03-01T10:00:00+00:00", .rating = "again",
                             .failure_reason = std::string(reason)});
    add_review(conn, g, {.reviewed_at = "2026-03-02T10:00:00+00:00", .rating = "good"});

    auto page = web::build_progress_page(conn, iso("2026-03-10T12:00:00+00:00"));
    ASSERT_EQ(page.cats.size(), 3u);
    EXPECT_EQ(page.cats[0].category, "Arrays");
    EXPECT_EQ(page.cats[0].total, 3);
    EXPECT_EQ(page.cats[0].solved, 2);
    EXPECT_EQ(page.cats[1].category, "Graphs");  // ties by name
    EXPECT_EQ(page.cats[2].category, "Trees");
    EXPECT_EQ(page.cats[2].solved, 0);
    ASSERT_EQ(page.reasons.size(), 2u);
    EXPECT_EQ(page.reasons[0].failure_reason, "Forgot the pattern");
    EXPECT_EQ(page.reasons[0].n, 3);
    EXPECT_EQ(page.reasons[1].failure_reason, "Edge cases");
    EXPECT_EQ(page.reasons[1].n, 2);

    auto ctx = web::progress_context(page);
    EXPECT_EQ(ctx["reasons"][0]["width"], 100);
    EXPECT_EQ(ctx["reasons"][1]["share"], "40%");
    EXPECT_EQ(ctx["weak"][0]["category"], "Graphs");
    EXPECT_EQ(ctx["weak"][0]["tallies"]["again"], 6);
    EXPECT_EQ(ctx["cats"][0]["solved_label"], "2/3");
}

TEST(ProgressPage, RetentionFiguresBesideTheirAnswers) {
    TempDataDir data;
    auto conn = data.connect();
    auto trees = add_problem(conn, {.slug = "t", .category = "Trees"});
    _reviews(conn, trees, {"again", "good", "good", "hard"});
    add_problem(conn, {.slug = "g", .category = "Graphs"});
    auto ctx = web::progress_context(web::build_progress_page(conn, iso("2026-03-10T12:00:00+00:00")));

    const auto& report = ctx["report"];
    EXPECT_EQ(report["retention_pct"], "75%");
    EXPECT_EQ(report["retention_label"], "Passed 75% of 4 reviews");
    EXPECT_EQ(report["answers_label"], "1 again · 1 hard · 2 good · 0 easy");
    ASSERT_EQ(report["answer_parts"].size(), 4u);
    EXPECT_EQ(report["answer_parts"][2]["label"], "Good");
    EXPECT_EQ(report["answer_parts"][2]["pct"], "50%");
    EXPECT_EQ(report["answer_parts"][3]["shown"], false);

    EXPECT_EQ(report["patterns"][0]["retention_label"], "Passed 75% of 4 reviews");
    EXPECT_EQ(report["patterns"][1]["has_retention"], false);
    EXPECT_EQ(report["patterns"][1]["retention"], nullptr);
}

TEST(ProgressPage, HeatMapDrawsOneSquarePerDayUpToToday) {
    TempDataDir data;
    auto conn = data.connect();
    // Wednesday, March 11, 2026: the last column holds Monday to Wednesday.
    const auto page = web::build_progress_page(conn, iso("2026-03-11T12:00:00+00:00"));
    auto ctx = web::progress_context(page);
    const auto& heat = ctx["heat"];
    EXPECT_EQ(heat["cells"].size(), 52u * 7 + 3);
    EXPECT_EQ(heat["cells"].back()["date"], "2026-03-11");
    EXPECT_EQ(heat["cells"].back()["tip"], "No activity on Mar 11, 2026");
    EXPECT_EQ(page.report.weeks.size(), 53u);
    EXPECT_EQ(page.report.weeks[52][3].day, std::nullopt);
    EXPECT_EQ(ctx["report"]["avg_confidence"], nullptr);
    EXPECT_EQ(ctx["has_weak"], false);
}
