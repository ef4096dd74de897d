// The problem list: membership of the target list, list order, the filters, the solved
// count and the category runs.
#include "app/web/problems_page.h"

#include <gtest/gtest.h>

#include "app/db.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::testing;

namespace {

std::vector<std::string> _slugs(const std::vector<web::ProblemTuple>& items) {
    std::vector<std::string> out;
    for (const auto& t : items) out.push_back(t.row.slug);
    return out;
}

// neetcode150 in list order: p1 (Arrays), p2 (Arrays), p3 (Stack), p4 (Arrays), then p5
// without a position. p2 and p4 are solved; "elsewhere" is solved but on another list.
struct ProblemsFixture : ::testing::Test {
    TempDataDir data;
    FixedClock clock{iso("2026-03-10T12:00:00+00:00"), 0};
    db::Connection conn = data.connect();

    void SetUp() override {
        // Inserted out of list order, so the order comes from the positions.
        auto p4 = add_problem(conn, {.slug = "p4", .category = "Arrays", .positions = {{"neetcode150", 4}}});
        add_problem(conn, {.slug = "p5", .category = "Arrays"});
        add_problem(conn, {.slug = "p1", .category = "Arrays", .positions = {{"neetcode150", 1}}});
        auto p3 = add_problem(conn, {.slug = "p3", .category = "Stack", .positions = {{"neetcode150", 3}}});
        auto p2 = add_problem(conn, {.slug = "p2", .category = "Arrays", .positions = {{"neetcode150", 2}}});
        auto other = add_problem(conn, {.slug = "elsewhere", .category = "Arrays", .lists = {"blind75"},
                                        .positions = {{"blind75", 1}}});
        add_progress(conn, p2);
        add_progress(conn, p4);
        add_progress(conn, other);
        add_progress(conn, p3, {.solved_status = 0});
        add_card(conn, p2, {.due_at = "2026-03-12T00:00:00+00:00",
                            .card_json = reviewed_card_json("2026-03-01T00:00:00+00:00", 10.0,
                                                            "2026-03-12T00:00:00+00:00")});
    }
};

}  // namespace

TEST_F(ProblemsFixture, ListsTheTargetListInPositionOrderAndCountsSolved) {
    auto page = web::build_problems_page(conn, "all", "", now_utc());
    EXPECT_EQ(_slugs(page.items), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5"}));
    EXPECT_EQ(page.items[0].position, 1);
    EXPECT_EQ(page.items[4].position, web::NO_POSITION);
    EXPECT_EQ(page.solved_count, 2);
    EXPECT_EQ(page.target, "neetcode150");
    EXPECT_TRUE(page.items[1].retrievability);   // p2 has a reviewed card
    EXPECT_FALSE(page.items[0].retrievability);  // p1 has none

    // Arrays comes back after Stack, so it makes two runs.
    ASSERT_EQ(page.groups.size(), 3u);
    EXPECT_EQ(page.groups[0].name, "Arrays");
    EXPECT_EQ(_slugs(page.groups[0].rows), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(page.groups[0].solved, 1);
    EXPECT_EQ(page.groups[1].name, "Stack");
    EXPECT_EQ(page.groups[1].solved, 0);
    EXPECT_EQ(_slugs(page.groups[2].rows), (std::vector<std::string>{"p4", "p5"}));
    EXPECT_EQ(page.groups[2].solved, 1);
}

TEST_F(ProblemsFixture, FiltersBySolvedStateAndCategory) {
    struct Case {
        const char* flt;
        const char* category;
        std::vector<std::string> slugs;
        std::optional<int64_t> solved_count;
    };
    const std::vector<Case> cases = {
        {"solved", "", {"p2", "p4"}, std::nullopt},
        {"unsolved", "", {"p1", "p3", "p5"}, std::nullopt},
        {"bogus", "", {"p1", "p2", "p3", "p4", "p5"}, std::nullopt},  // shows all, but is not "all"
        {"all", "Arrays", {"p1", "p2", "p4", "p5"}, 2},
        {"all", "Stack", {"p3"}, 0},
        {"solved", "Stack", {}, std::nullopt},
        {"all", "arrays", {}, 0},  // the category must match exactly
    };
    for (const auto& c : cases) {
        auto page = web::build_problems_page(conn, c.flt, c.category, now_utc());
        EXPECT_EQ(_slugs(page.items), c.slugs) << c.flt << " " << c.category;
        EXPECT_EQ(page.solved_count, c.solved_count) << c.flt << " " << c.category;
        EXPECT_EQ(page.flt, c.flt);
        EXPECT_EQ(page.category, c.category);
    }
    // With the category filter the two Arrays runs join into one.
    auto arrays = web::build_problems_page(conn, "all", "Arrays", now_utc());
    ASSERT_EQ(arrays.groups.size(), 1u);
    EXPECT_EQ(arrays.groups[0].solved, 2);
}

TEST_F(ProblemsFixture, ContextLinksKeepTheCategoryAndMarkTheActiveFilter) {
    auto ctx = web::problems_context(web::build_problems_page(conn, "solved", "Arrays & Hashing", now_utc()));
    std::map<std::string, nlohmann::json> filters;
    for (const auto& f : ctx["filters"]) filters[f["key"]] = f;
    EXPECT_EQ(filters["unsolved"]["href"], "/problems?flt=unsolved&category=Arrays+%26+Hashing");
    EXPECT_EQ(filters["solved"]["active"], true);
    EXPECT_EQ(filters["all"]["active"], false);
    EXPECT_EQ(ctx["clear_category_href"], "/problems?flt=solved");
    EXPECT_EQ(ctx["solved_count"], nullptr);
    EXPECT_EQ(ctx["target_label"], "NeetCode 150");

    auto all = web::problems_context(web::build_problems_page(conn, "all", "", now_utc()));
    EXPECT_EQ(all["groups"][0]["href"], "/problems?flt=all&category=Arrays");
    EXPECT_EQ(all["groups"][0]["solved_label"], "1/2");
    // Each tuple once, in its group.
    EXPECT_EQ(all["item_count"], 5);
    EXPECT_FALSE(all.contains("items"));
    EXPECT_EQ(all["groups"][0]["rows"][1]["row"]["title"], "p2");
    EXPECT_EQ(all["groups"][0]["rows"][1]["solved"], true);
    EXPECT_EQ(all["groups"][2]["rows"][1]["position_label"], "");
}
