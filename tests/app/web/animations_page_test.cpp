// The animation catalogue page: catalogue slugs found in the database, in target-list
// order, grouped by category.
#include "app/web/animations_page.h"

#include <gtest/gtest.h>

#include "support/study_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::testing;

// Problems are added out of order on purpose, so neither insertion order nor title alone can give
// the expected sequence.
TEST(AnimationsPage, ListsCatalogueProblemsInListOrderAndSkipsMissingOnes) {
    TempDataDir data;
    FixedClock clock(iso("2026-03-10T12:00:00+00:00"), 0);
    auto conn = data.connect();
    // Catalogue slugs; most of the catalogue has no problem here and is skipped.
    add_problem(conn, {.slug = "valid-sudoku", .title = "Valid Sudoku", .category = "Arrays & Hashing",
                       .positions = {{"neetcode150", 8}}});
    // Added after Valid Sudoku, but position 3 comes before 8, so it leads the page.
    add_problem(conn, {.slug = "two-integer-sum", .title = "Two Sum", .category = "Arrays & Hashing",
                       .positions = {{"neetcode150", 3}}});
    add_problem(conn, {.slug = "validate-parentheses", .title = "Valid Parentheses", .category = "Stack",
                       .positions = {{"neetcode150", 20}}});
    // Not on the target list: after the positioned ones, by title.
    add_problem(conn, {.slug = "is-palindrome", .title = "Valid Palindrome", .category = "Two Pointers",
                       .lists = {"blind75"}});
    // Belongs to no list at all and is still shown. Among the problems without a position, Car
    // Fleet sorts before Valid Palindrome by title.
    add_problem(conn, {.slug = "car-fleet", .title = "Car Fleet", .category = "Stack", .lists = {}});
    // In the database but not in the catalogue.
    add_problem(conn, {.slug = "no-animation-here", .category = "Stack", .positions = {{"neetcode150", 1}}});

    auto page = web::build_animations_page(conn, now_utc());
    std::vector<std::string> titles;
    for (const auto& a : page.items) titles.push_back(a.row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Two Sum", "Valid Sudoku", "Valid Parentheses", "Car Fleet",
                                                "Valid Palindrome"}));
    // A problem with several animations stays one item with several entries, in a fixed order:
    // items[1] is Valid Sudoku with two.
    ASSERT_EQ(page.items[1].entries.size(), 2u);
    EXPECT_EQ(page.items[1].entries[0].template_name, "valid_sudoku.html");
    EXPECT_EQ(page.items[1].entries[1].template_name, "valid_sudoku_onepass.html");

    // The five items split 2 + 2 + 1. Car Fleet joins Valid Parentheses under Stack although only
    // one of them has a position.
    ASSERT_EQ(page.groups.size(), 3u);
    EXPECT_EQ(page.groups[0].name, "Arrays & Hashing");
    EXPECT_EQ(page.groups[0].rows.size(), 2u);
    EXPECT_EQ(page.groups[1].name, "Stack");
    EXPECT_EQ(page.groups[1].rows.size(), 2u);
    EXPECT_EQ(page.groups[2].name, "Two Pointers");

    auto ctx = web::animations_context(page);
    // Follows the same data into the template context: group 0, row 1 is Valid Sudoku, and its
    // entry 1 is the one-pass version.
    EXPECT_EQ(ctx["groups"][0]["rows"][1]["entries"][1]["template"], "valid_sudoku_onepass.html");
    EXPECT_EQ(ctx["items"][0]["href"].get<std::string>().rfind("/review/", 0), 0u);
}

// With no problems there are no empty category groups either, and the context says so through an
// explicit false has_items.
TEST(AnimationsPage, EmptyDatabaseGivesAnEmptyPage) {
    TempDataDir data;
    auto conn = data.connect();
    auto page = web::build_animations_page(conn, iso("2026-03-10T12:00:00+00:00"));
    EXPECT_TRUE(page.items.empty());
    EXPECT_TRUE(page.groups.empty());
    EXPECT_EQ(web::animations_context(page)["has_items"], false);
}
