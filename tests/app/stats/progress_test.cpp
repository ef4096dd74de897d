// Progress analytics: activity by local date, streaks, the heat map's columns and
// labels, and the per-category confidence built from the cards' predicted recall.
#include "app/stats/progress.h"

#include <gtest/gtest.h>

#include "app/stats/activity.h"
#include "app/stats/heatmap.h"
#include "app/stats/streaks.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::stats {
namespace {

using namespace drillwise::testing;


// Offsets in seconds east of UTC, one on each side, so that a mistaken sign or a date taken in UTC
// shows up.
constexpr int32_t EAST = 9 * 3600;
constexpr int32_t WEST = -7 * 3600;

Date ymd(int y, int m, int d) { return Date::from_ymd(y, m, d); }

// The streak ends only once a whole day has gone by without activity: with none today but some
// yesterday it still counts back from yesterday. The longest run is sought over all days and may
// lie anywhere.
TEST(Streaks, CurrentStreakSurvivesUntilTheEndOfTheNextDay) {
    const Date today = ymd(2026, 6, 10);
    auto days_ago = [&](std::initializer_list<int> ago) {
        std::map<Date, int64_t> m;
        for (int a : ago) m[Date{today.days - a}] = 1;
        return m;
    };
    struct Case {
        std::map<Date, int64_t> activity;
        int64_t current, longest;
    } cases[] = {
        {{}, 0, 0},
        {days_ago({1, 2, 3}), 3, 3},            // yesterday and the two days before, none today
        {days_ago({2}), 0, 1},                  // a whole day missed
        {days_ago({0, 1, 5, 6, 7, 8}), 2, 4},   // today counts; the longest run lies earlier
        {days_ago({0, 2, 3}), 1, 2},
        {days_ago({40, 41, 42, 43, 44, 45}), 0, 6},
    };
    for (const auto& c : cases) {
        Streaks s = _streaks(c.activity, today);
        EXPECT_EQ(s.current, c.current);
        EXPECT_EQ(s.longest, c.longest);
    }
}

TEST(Heatmap, LevelsBucketTheDailyCount) {
    // The bands are 1 to 2 for level 1, 3 to 4 for level 2, 5 to 7 for level 3, and 8 or more for
    // level 4. Zero and a negative count share level 0.
    std::pair<int64_t, int> cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {7, 3}, {8, 4}, {50, 4}};
    for (auto [count, level] : cases) EXPECT_EQ(_level(count), level) << count;
}

TEST(Heatmap, ColumnsRunMondayToSundayAndEndWithTheCurrentWeek) {
    const Date wednesday = ymd(2026, 6, 3);
    // June 1, 2025 is the Sunday just before the first column, which starts on June 2. Its 5
    // activities must not leak into the grid.
    std::map<Date, int64_t> activity = {{wednesday, 3}, {ymd(2026, 6, 1), 8}, {ymd(2025, 6, 1), 5}};
    Heatmap map = _heatmap(activity, wednesday);

    // 53 columns are this week and the 52 before it: 52 * 7 = 364 days back from Monday, June 1,
    // 2026 gives June 2, 2025.
    ASSERT_EQ(map.weeks.size(), 53u);
    EXPECT_EQ(map.weeks.front()[0].day, ymd(2025, 6, 2)) << "52 weeks before this week's Monday";
    const auto& last = map.weeks.back();
    EXPECT_EQ(last[0].day, ymd(2026, 6, 1));
    EXPECT_EQ(last[0].level, 4);
    EXPECT_EQ(last[2].day, wednesday);
    EXPECT_EQ(last[2].count, 3);
    EXPECT_EQ(last[2].level, 2);
    for (int i = 3; i < 7; ++i) {
        EXPECT_FALSE(last[size_t(i)].day) << "Thursday to Sunday are after today";
        EXPECT_EQ(last[size_t(i)].count, 0);
    }
    // Every column but the last is complete, and row i is weekday i with Monday as 0.
    for (size_t w = 0; w + 1 < map.weeks.size(); ++w)
        for (size_t i = 0; i < 7; ++i) {
            ASSERT_TRUE(map.weeks[w][i].day);
            EXPECT_EQ(map.weeks[w][i].day->weekday(), int(i));
        }
    // Activity before the first column is outside the map but still activity.
    EXPECT_EQ(map.weeks.front()[0].count, 0);
}

TEST(Heatmap, MonthLabelsCloserThanThreeColumnsAreDropped) {
    using Labels = std::vector<std::pair<int, std::string>>;
    // First column's Monday June 23: July starts two columns later and is dropped.
    Labels two_apart = _heatmap({}, ymd(2026, 6, 24)).month_labels;
    ASSERT_GE(two_apart.size(), 2u);
    // A label belongs to the first column whose Monday lies in that month. The Mondays run June
    // 23, June 30, July 7, so July would sit at column 2, too near to June at 0; August 4 is
    // column 6.
    EXPECT_EQ(two_apart[0], (std::pair<int, std::string>{0, "Jun"}));
    EXPECT_EQ(two_apart[1], (std::pair<int, std::string>{6, "Aug"}));
    EXPECT_EQ(two_apart.back(), (std::pair<int, std::string>{49, "Jun"}));
    // Thirteen months from June to June, less the dropped July.
    EXPECT_EQ(two_apart.size(), 12u);

    // First column's Monday June 16: July three columns later stays.
    Labels three_apart = _heatmap({}, ymd(2026, 6, 15)).month_labels;
    // Starting on June 16 moves July 7 to column 3 and August 4 to column 7, so all thirteen
    // labels fit.
    EXPECT_EQ(Labels(three_apart.begin(), three_apart.begin() + 3),
              (Labels{{0, "Jun"}, {3, "Jul"}, {7, "Aug"}}));
    EXPECT_EQ(three_apart.size(), 13u);
}

// Both thresholds belong to the higher band, and an absent value is not the same as a recall of
// 0.0, which is at risk.
TEST(ConfidenceLabel, Thresholds) {
    EXPECT_EQ(_confidence_label(std::nullopt), "No data");
    EXPECT_EQ(_confidence_label(1.0), "Solid");
    EXPECT_EQ(_confidence_label(0.85), "Solid");
    EXPECT_EQ(_confidence_label(0.8499), "Developing");
    EXPECT_EQ(_confidence_label(0.7), "Developing");
    EXPECT_EQ(_confidence_label(0.6999), "At risk");
    EXPECT_EQ(_confidence_label(0.0), "At risk");
}

// No clock here: each test pins its own, with the local offset from UTC in seconds as second
// argument. dir comes first because conn is opened from it.
class ProgressTest : public ::testing::Test {
  protected:
    TempDataDir dir;
    db::Connection conn = dir.connect();
};

TEST_F(ProgressTest, EmptyDatabaseGivesZerosAndAnEmptyYear) {
    FixedClock clock(iso("2026-06-03T12:00:00+00:00"), 0);
    ProgressReport r = build_report(conn);
    EXPECT_EQ(r.solved_total, 0);
    EXPECT_EQ(r.reviews_total, 0);
    EXPECT_EQ(r.active_days, 0);
    EXPECT_EQ(r.current_streak, 0);
    EXPECT_EQ(r.longest_streak, 0);
    // No average exists without cards, so the value is unset instead of 0, which would read as
    // total forgetting.
    EXPECT_FALSE(r.avg_confidence);
    EXPECT_EQ(r.tracked_total, 0);
    EXPECT_TRUE(r.patterns.empty());
    ASSERT_EQ(r.weeks.size(), 53u);
    for (const auto& week : r.weeks)
        for (const auto& cell : week) EXPECT_EQ(cell.level, 0);
    EXPECT_FALSE(r.weeks.back()[3].day);
    EXPECT_EQ(r.month_labels.front(), (std::pair<int, std::string>{0, "Jun"}));
}

TEST_F(ProgressTest, ActivityFallsOnLocalDatesEastAndWest) {
    int64_t a = add_problem(conn, {.slug = "a"});
    int64_t b = add_problem(conn, {.slug = "b"});
    // b's first solve and a review of a share a local date in both zones; the two
    // reviews of b sit at 23:30 and 00:30 local time.
    struct Case {
        int32_t tz;
        const char* first_solve;
        const char* review_same_day;
        const char* late;   // 23:30 local on June 1
        const char* early;  // 00:30 local on June 2
    } cases[] = {
        {EAST, "2026-06-01T01:00:00+00:00", "2026-06-01T10:00:00+00:00", "2026-06-01T14:30:00+00:00",
         "2026-06-01T15:30:00+00:00"},
        {WEST, "2026-06-01T08:00:00+00:00", "2026-06-02T05:00:00+00:00", "2026-06-02T06:30:00+00:00",
         "2026-06-02T07:30:00+00:00"},
    };
    // At +9 hours all four instants have the UTC date June 1; at -7 three of them have June 2.
    // Grouping by UTC would therefore give 4 and 0, or 1 and 3, where local dates give 3 and 1
    // both times.
    for (const auto& c : cases) {
        FixedClock clock(iso("2026-06-02T12:00:00+00:00"), c.tz);
        conn.execute("DELETE FROM reviews");
        conn.execute("DELETE FROM progress");
        add_progress(conn, b, {.first_success_at = c.first_solve});
        // Unsolved and without a date, this row adds no activity itself; the review of the same
        // problem still counts.
        add_progress(conn, a, {.solved_status = 0, .first_success_at = std::nullopt});
        add_review(conn, a, {.reviewed_at = c.review_same_day});
        add_review(conn, b, {.reviewed_at = c.late});
        add_review(conn, b, {.reviewed_at = c.early});

        auto activity = _activity_dates(conn);
        EXPECT_EQ(activity, (std::map<Date, int64_t>{{ymd(2026, 6, 1), 3}, {ymd(2026, 6, 2), 1}})) << c.tz;
        ProgressReport r = build_report(conn);
        EXPECT_EQ(r.active_days, 2);
        // Noon UTC on June 2 is 21:00 or 05:00 local time, June 2 either way, so the streak is
        // today and yesterday.
        EXPECT_EQ(r.current_streak, 2);
        EXPECT_EQ(r.solved_total, 1);
        EXPECT_EQ(r.reviews_total, 3);
    }
}

TEST_F(ProgressTest, PatternsAverageRecallOverReviewedCards) {
    const std::string now = "2026-06-11T00:00:00+00:00";
    FixedClock clock(iso(now), 0);
    // Last reviewed exactly S days ago, a card's recall is 0.9 by the definition of S.
    const std::string at_ninety = reviewed_card_json("2026-06-01T00:00:00+00:00", 10, "2026-06-11T00:00:00+00:00");
    const std::string fresh = "";  // a card never reviewed: no recall

    struct P {
        const char* slug;
        std::optional<std::string> category;
        int solved;
        std::optional<std::string> card;  // "" = a fresh card
    } problems[] = {
        {"t1", "Trees", 1, at_ninety},   {"a1", "Arrays", 1, at_ninety}, {"t2", "Trees", 0, std::nullopt},
        {"g1", "Graphs", 1, fresh},      {"a2", "Arrays", 1, "{broken"}, {"g2", "Graphs", 0, fresh},
        {"a3", "Arrays", 0, std::nullopt}, {"t3", "Trees", 1, at_ninety}, {"x", std::nullopt, 1, at_ninety},
    };
    for (const auto& p : problems) {
        int64_t id = add_problem(conn, {.slug = p.slug, .category = p.category});
        add_progress(conn, id, {.solved_status = p.solved});
        if (p.card) {
            add_card(conn, id, {.due_at = "2026-06-11T00:00:00+00:00",
                                .card_json = p.card->empty() ? std::nullopt : p.card});
        }
        // Reviews go to the t problems and x alone. t2 gets one without having a card, so Trees
        // counts 3 reviews but 2 tracked cards; a1 has a readable card and no review, so Arrays
        // tracks none.
        if (std::string(p.slug)[0] == 't' || std::string(p.slug) == "x")
            add_review(conn, id, {.reviewed_at = "2026-06-01T00:00:00+00:00"});
    }

    ProgressReport r = build_report(conn);
    ASSERT_EQ(r.patterns.size(), 3u);
    // Trees and Arrays both hold 3 problems: Trees appeared first. Graphs holds 2.
    EXPECT_EQ(r.patterns[0].category, "Trees");
    EXPECT_EQ(r.patterns[1].category, "Arrays");
    EXPECT_EQ(r.patterns[2].category, "Graphs");

    const PatternStat& trees = r.patterns[0];
    EXPECT_EQ(trees.total, 3);
    EXPECT_EQ(trees.solved, 2);
    EXPECT_EQ(trees.tracked, 2);
    EXPECT_EQ(trees.reviews, 3);
    ASSERT_TRUE(trees.confidence);
    EXPECT_NEAR(*trees.confidence, 0.9, 1e-9);
    EXPECT_EQ(trees.label, "Solid");

    const PatternStat& arrays = r.patterns[1];
    EXPECT_EQ(arrays.tracked, 0) << "a card without a review in the app and an unreadable one count as untracked";
    EXPECT_EQ(arrays.reviews, 0);
    EXPECT_FALSE(arrays.confidence) << "no recall figure for a pattern without reviews";

    const PatternStat& graphs = r.patterns[2];
    EXPECT_EQ(graphs.tracked, 0);
    EXPECT_FALSE(graphs.confidence);
    EXPECT_EQ(graphs.label, "No data");

    EXPECT_EQ(r.tracked_total, 2) << "the problem without a category is not tracked";
    EXPECT_NEAR(*r.avg_confidence, 0.9, 1e-9);
    // Unlike the tracked count, these totals include x: five solved problems and three reviews
    // with a category, plus one of each.
    EXPECT_EQ(r.solved_total, 6);
    EXPECT_EQ(r.reviews_total, 4);
}

TEST_F(ProgressTest, ConfidenceIsTheMeanOfTheProblemsNotOfTheCategories) {
    FixedClock clock(iso("2026-06-11T00:00:00+00:00"), 0);
    // One card at its stability (0.9), one far past it.
    const std::string ninety = reviewed_card_json("2026-06-01T00:00:00+00:00", 10, "2026-06-11T00:00:00+00:00");
    // A stability of one day and 375 days since the review, so recall has sunk well below the 0.7
    // threshold.
    const std::string stale = reviewed_card_json("2025-06-01T00:00:00+00:00", 1, "2025-06-02T00:00:00+00:00");
    const char* cards[][2] = {{"a", "A"}, {"b", "A"}, {"c", "B"}};
    const std::string* json[] = {&ninety, &ninety, &stale};
    for (int i = 0; i < 3; ++i) {
        int64_t id = add_problem(conn, {.slug = cards[i][0], .category = std::string(cards[i][1])});
        add_card(conn, id, {.due_at = "2026-06-11T00:00:00+00:00", .card_json = *json[i]});
        add_review(conn, id, {.reviewed_at = "2025-06-01T00:00:00+00:00"});  // recall is shown for reviewed cards
    }
    ProgressReport r = build_report(conn);
    // B holds one problem against A's two, so it comes second. Its recall is read from the report,
    // since only the weighting is under test.
    const double stale_recall = *r.patterns[1].confidence;
    EXPECT_LT(stale_recall, 0.7);
    EXPECT_EQ(r.patterns[1].label, "At risk");
    // Averaging the two categories instead would give (0.9 + stale_recall) / 2, which weighs the
    // one problem in B as much as both in A.
    EXPECT_NEAR(*r.avg_confidence, (0.9 + 0.9 + stale_recall) / 3, 1e-12);
}

TEST_F(ProgressTest, TrueRetentionIsTheShareOfReviewsPassed) {
    FixedClock clock(iso("2026-06-11T00:00:00+00:00"), 0);
    struct P {
        const char* slug;
        std::optional<std::string> category;
        std::vector<const char*> ratings;
    } problems[] = {
        {"t1", "Trees", {"again", "good", "good"}},
        {"t2", "Trees", {"hard"}},
        {"a1", "Arrays", {"easy"}},
        {"g1", "Graphs", {}},
        {"x", std::nullopt, {"again"}},  // no pattern, but one of all the reviews
    };
    for (const auto& p : problems) {
        int64_t id = add_problem(conn, {.slug = p.slug, .category = p.category});
        int day = 1;
        // One review per day from June 1. The day is pasted after a literal 0, so a list may hold
        // nine ratings at most.
        for (const char* rating : p.ratings)
            add_review(conn, id, {.reviewed_at = "2026-06-0" + std::to_string(day++) + "T10:00:00+00:00",
                                  .rating = rating});
    }
    ProgressReport r = build_report(conn);
    // The counts stand for again, hard, good and easy in that order. Everything but again is a
    // pass: (1 + 2 + 1) / 6.
    EXPECT_EQ(r.answers, (AnswerCounts{2, 1, 2, 1}));
    ASSERT_TRUE(r.retention);
    EXPECT_DOUBLE_EQ(*r.retention, 4.0 / 6.0);

    ASSERT_EQ(r.patterns.size(), 3u);
    EXPECT_EQ(r.patterns[0].category, "Trees");
    EXPECT_EQ(r.patterns[0].answers, (AnswerCounts{1, 1, 2, 0}));
    EXPECT_DOUBLE_EQ(*r.patterns[0].retention, 0.75);
    EXPECT_EQ(r.patterns[1].answers, (AnswerCounts{0, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(*r.patterns[1].retention, 1.0);
    EXPECT_FALSE(r.patterns[2].retention) << "no reviews, no retention";
    EXPECT_EQ(r.patterns[2].reviews, 0);
}

TEST_F(ProgressTest, UnreadableTimestampFailsEmptyOneIsSkipped) {
    FixedClock clock(iso("2026-06-11T00:00:00+00:00"), 0);
    int64_t id = add_problem(conn, {.slug = "a"});
    add_progress(conn, id, {.first_success_at = ""});
    // An empty date is passed over without an error; this call also shows that the progress row
    // alone does not cause the throw below.
    EXPECT_EQ(build_report(conn).active_days, 0);
    // A text that is no timestamp is an error for the whole report, not a skipped row.
    add_review(conn, id, {.reviewed_at = "last Tuesday"});
    EXPECT_THROW(build_report(conn), BadTimestamp);
}

}  // namespace
}  // namespace drillwise::stats
