// The review schedule: which list a card lands in, the figures of each line, the held-back
// relearn candidates, and every sort key in both directions.
#include "app/web/reviews_page.h"

#include <gtest/gtest.h>

#include "support/study_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::testing;
using drillwise::web::ReviewListItem;

namespace {

constexpr int32_t EST = -5 * 3600;  // local time five hours behind UTC

std::vector<std::string> _titles(const std::vector<ReviewListItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.row.title);
    return out;
}

}  // namespace

TEST(ReviewsPage, SplitsAtLocalMidnightAndHoldsBackRelearnCandidates) {
    TempDataDir data;
    FixedClock clock(iso("2026-03-10T15:00:00+00:00"), EST);  // 10:00 local
    auto conn = data.connect();
    auto late_today = add_problem(conn, {.slug = "late-today"});
    add_card(conn, late_today, {.due_at = "2026-03-11T04:59:00+00:00"});  // 23:59 local today
    auto just_after = add_problem(conn, {.slug = "just-after"});
    add_card(conn, just_after, {.due_at = "2026-03-11T05:01:00+00:00"});  // 00:01 local tomorrow
    auto later = add_problem(conn, {.slug = "later"});
    add_card(conn, later, {.due_at = "2026-03-20T12:00:00+00:00"});
    auto overdue = add_problem(conn, {.slug = "overdue"});
    add_card(conn, overdue, {.due_at = "2026-03-07T12:00:00+00:00"});
    add_review(conn, overdue, {.reviewed_at = "2026-02-01T10:00:00+00:00", .rating = "good"});
    add_review(conn, overdue, {.reviewed_at = "2026-03-01T10:00:00+00:00", .rating = "hard"});
    // Solved 31 days ago and never reviewed: relearned from Today, listed nowhere here.
    auto idle = add_problem(conn, {.slug = "idle"});
    add_progress(conn, idle, {.first_success_at = "2026-02-07T15:00:00+00:00"});
    add_card(conn, idle, {.due_at = "2026-03-01T12:00:00+00:00"});

    auto page = web::build_reviews_page(conn, "due", "asc", now_utc());
    EXPECT_EQ(_titles(page.due), (std::vector<std::string>{"overdue", "late-today"}));
    EXPECT_EQ(_titles(page.upcoming), (std::vector<std::string>{"just-after", "later"}));
    EXPECT_EQ(page.next_up, "2026-03-11T05:01:00+00:00");
    EXPECT_EQ(page.relearn_count, 1);

    const auto& o = page.due[0];
    EXPECT_EQ(o.overdue_days, 3);
    EXPECT_EQ(o.review_count, 2);
    EXPECT_EQ(o.last_reviewed, "2026-03-01T10:00:00+00:00");
    EXPECT_EQ(o.last_rating, "hard");
    EXPECT_EQ(page.due[1].overdue_days, 0);
    EXPECT_EQ(page.due[1].review_count, 0);
    EXPECT_FALSE(page.due[1].last_rating);
    EXPECT_FALSE(page.due[1].retrievability);  // a fresh card has never been reviewed

    // next_up is the earliest upcoming card whatever order the lists are shown in.
    auto by_title = web::build_reviews_page(conn, "category", "desc", now_utc());
    EXPECT_EQ(by_title.next_up, "2026-03-11T05:01:00+00:00");
    EXPECT_EQ(_titles(by_title.upcoming), (std::vector<std::string>{"later", "just-after"}));
}

TEST(ReviewsPage, UnknownSortAndDirectionFallBackToDueAscending) {
    struct Case {
        const char* sort;
        const char* dir;
        const char* want_sort;
        const char* want_dir;
    };
    for (const Case& c : {Case{"bogus", "up", "due", "asc"}, Case{"", "", "due", "asc"},
                          Case{"Confidence", "DESC", "due", "asc"}, Case{"solved", "desc", "solved", "desc"},
                          Case{"difficulty", "asc", "difficulty", "asc"}}) {
        EXPECT_EQ(web::normalise_sort(c.sort), c.want_sort) << c.sort;
        EXPECT_EQ(web::normalise_dir(c.dir), c.want_dir) << c.dir;
    }

    TempDataDir data;
    FixedClock clock(iso("2026-03-10T15:00:00+00:00"), 0);
    auto conn = data.connect();
    for (auto [slug, due] : {std::pair{"b", "2026-03-12T00:00:00+00:00"}, {"a", "2026-03-11T00:00:00+00:00"},
                             {"c", "2026-03-13T00:00:00+00:00"}})
        add_card(conn, add_problem(conn, {.slug = slug}), {.due_at = due});
    auto bogus = web::build_reviews_page(conn, "bogus", "up", now_utc());
    EXPECT_EQ(bogus.sort, "due");
    EXPECT_EQ(bogus.dir, "asc");
    EXPECT_EQ(_titles(bogus.upcoming), (std::vector<std::string>{"a", "b", "c"}));
    auto reversed = web::build_reviews_page(conn, "due", "desc", now_utc());
    EXPECT_EQ(_titles(reversed.upcoming), (std::vector<std::string>{"c", "b", "a"}));
}

// Items in incoming (due) order; each sort key below sees a mix of known, tied and
// unknown values.
class ReviewSort : public ::testing::Test {
  protected:
    static ReviewListItem item(const std::string& title, std::optional<std::string> category,
                               std::optional<std::string> difficulty, std::optional<double> retr,
                               std::optional<std::string> last, std::optional<std::string> first,
                               const std::string& due_at) {
        ReviewListItem i;
        i.row.title = title;
        i.row.category = std::move(category);
        i.row.difficulty = std::move(difficulty);
        i.retrievability = retr;
        i.row.last_success_at = std::move(last);
        i.row.first_success_at = std::move(first);
        i.row.due_at = due_at;
        return i;
    }
    std::vector<ReviewListItem> items() const {
        return {
            item("A", "trees", "Hard", 0.9, std::nullopt, "2026-01-05T00:00:00+00:00", "2026-03-01T00:00:00+00:00"),
            item("b", std::nullopt, "Easy", std::nullopt, std::nullopt, std::nullopt, "2026-03-02T00:00:00+00:00"),
            item("C", "Arrays", "medium", 0.5, "2026-01-03T00:00:00+00:00", "2025-12-01T00:00:00+00:00",
                 "2026-03-03T00:00:00+00:00"),
            item("d", "arrays", std::nullopt, 0.9, "", "2026-01-04T00:00:00+00:00", "2026-03-04T00:00:00+00:00"),
            // 2026-01-02 at 23:00 in UTC-5 is 04:00 UTC on the 3rd: after C's solve as an instant.
            item("E", "Trees", "Insane", std::nullopt, "2026-01-02T23:00:00-05:00", std::nullopt,
                 "2026-03-05T00:00:00+00:00"),
            item("F", "graphs", "EASY", 0.2, std::nullopt, std::nullopt, "2026-03-06T00:00:00+00:00"),
        };
    }
    std::vector<std::string> sorted(const char* sort, const char* dir) const {
        auto list = items();
        web::_sort_review_items(list, sort, dir);
        return _titles(list);
    }
};

TEST_F(ReviewSort, EveryKeyBothDirectionsUnknownsLastInIncomingOrder) {
    struct Case {
        const char* sort;
        const char* dir;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"due", "asc", {"A", "b", "C", "d", "E", "F"}},
        {"due", "desc", {"F", "E", "d", "C", "b", "A"}},
        // Lowest recall first; equal values (A, d) keep their order; no recall last.
        {"confidence", "asc", {"F", "C", "A", "d", "b", "E"}},
        {"confidence", "desc", {"A", "d", "C", "F", "b", "E"}},
        // Case ignored; a missing category sorts as "~", after every letter; ties by title.
        {"category", "asc", {"C", "d", "F", "A", "E", "b"}},
        {"category", "desc", {"b", "E", "A", "F", "d", "C"}},
        // easy < medium < hard (case ignored), then due; unknown difficulties last.
        {"difficulty", "asc", {"b", "F", "C", "A", "d", "E"}},
        {"difficulty", "desc", {"A", "C", "F", "b", "d", "E"}},
        // Oldest solve first: last_success_at, else (also when empty) first_success_at,
        // compared as instants; neither set is unknown.
        {"solved", "asc", {"C", "E", "d", "A", "b", "F"}},
        {"solved", "desc", {"A", "d", "E", "C", "b", "F"}},
    };
    for (const auto& c : cases) EXPECT_EQ(sorted(c.sort, c.dir), c.want) << c.sort << " " << c.dir;
}

TEST(ReviewsContext, SortLinksFlipOnlyTheCurrentKey) {
    web::ReviewsPage page;
    page.sort = "confidence";
    page.dir = "asc";
    auto ctx = web::reviews_context(page, iso("2026-03-10T12:00:00+00:00"));
    std::map<std::string, std::string> hrefs;
    for (const auto& s : ctx["sorts"]) hrefs[s["key"]] = s["href"];
    EXPECT_EQ(hrefs["confidence"], "/reviews?sort=confidence&dir=desc");
    EXPECT_EQ(hrefs["due"], "/reviews?sort=due&dir=asc");
    EXPECT_EQ(ctx["sort"], "confidence");
    EXPECT_EQ(ctx["next_up"], nullptr);
    EXPECT_EQ(ctx["has_due"], false);
}
