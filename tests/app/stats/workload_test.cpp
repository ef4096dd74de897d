// The workload projection: its horizon around the deadline, the buffer days, where
// cards fall by local date, and how the stream of new problems meets the study days.
#include "app/stats/workload.h"

#include <gtest/gtest.h>

#include "app/db.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::stats {
namespace {

using namespace drillwise::testing;
using namespace drillwise::scheduler;

constexpr int32_t WEST = -7 * 3600;

class WorkloadTest : public ::testing::Test {
  protected:
    TempDataDir dir;
    db::Connection conn = dir.connect();
    // Monday 2026-06-01, 09:00 UTC.
    DateTime now = iso("2026-06-01T09:00:00+00:00");
    FixedClock clock{now, 0};
    const Date today = Date::from_ymd(2026, 6, 1);

    void set(const std::string& key, const std::string& value) { db::set_setting(conn, key, value); }
    std::vector<WorkloadDay> project(int64_t days = 28) {
        return workload_projection(conn, read_plan_settings(conn), days, now);
    }
    void unsolved(int n) {
        for (int i = 1; i <= n; ++i)
            add_problem(conn, {.slug = "new" + std::to_string(i), .positions = {{"neetcode150", i}}});
    }
    int64_t card(const std::string& slug, const std::string& due_at, std::optional<std::string> json = {}) {
        int64_t id = add_problem(conn, {.slug = slug, .title = "T " + slug, .lists = {"blind75"}});
        add_progress(conn, id);
        add_card(conn, id, {.due_at = due_at, .card_json = json});
        return id;
    }
    std::string deadline_in(int days) { return Date{today.days + days}.iso(); }
};

TEST_F(WorkloadTest, HorizonFollowsTheDeadline) {
    unsolved(10);
    struct Case {
        std::string deadline;
        size_t records;
        int deadline_index;  // -1: no record is the deadline
    } cases[] = {
        {"", 28, -1},
        {deadline_in(60), 61, 60},
        {deadline_in(400), 180, -1},
        {deadline_in(10), 28, 10},
        {deadline_in(0), 28, 0},
        {deadline_in(-3), 28, -1},
    };
    for (const auto& c : cases) {
        set("deadline", c.deadline);
        auto days = project();
        ASSERT_EQ(days.size(), c.records) << c.deadline;
        for (size_t i = 0; i < days.size(); ++i) {
            EXPECT_EQ(days[i].date, Date{today.days + int64_t(i)});
            EXPECT_EQ(days[i].is_deadline, int(i) == c.deadline_index) << c.deadline << " day " << i;
        }
    }
    // Without a deadline Today plans two new problems a study day (max_new_per_day 4);
    // the projection plans as Today does, until the ten unsolved problems are all placed.
    set("deadline", "");
    int64_t placed = 0;
    for (const auto& d : project()) {
        EXPECT_LE(d.new_planned, d.is_study_day ? 2 : 0) << d.date.iso();
        placed += d.new_planned;
        EXPECT_FALSE(d.is_buffer);
    }
    EXPECT_EQ(placed, 10);
    // A past deadline leaves no study day before the buffer: only today holds Today's own.
    set("deadline", deadline_in(-3));
    const auto past = project();
    EXPECT_EQ(past.front().new_planned, past.front().is_study_day ? 2 : 0);
    for (size_t i = 1; i < past.size(); ++i) EXPECT_EQ(past[i].new_planned, 0) << "a past deadline has no pace";
}

TEST_F(WorkloadTest, NewProblemsFillStudyDaysBeforeTheBuffer) {
    unsolved(40);
    set("deadline", deadline_in(60));  // Friday 2026-07-31
    set("buffer_days", "14");
    set("max_new_per_day", "2");
    auto days = project();
    ASSERT_EQ(days.size(), 61u);

    // 46 days before the buffer, 40 of them study days: 40/40 = 1 a day.
    std::vector<int64_t> stream;
    for (const auto& d : days) {
        EXPECT_EQ(d.is_buffer, d.date.days >= today.days + 46) << d.date.iso();
        EXPECT_EQ(d.is_study_day, d.date.weekday() != 6);
        if (d.is_buffer || !d.is_study_day) {
            EXPECT_EQ(d.new_planned, 0) << d.date.iso();
        } else {
            EXPECT_EQ(d.new_planned, 1) << d.date.iso();
        }
        EXPECT_EQ(d.new_planned, int64_t(d.new_items.size()));
        for (const auto& n : d.new_items) stream.push_back(n.id);
    }
    // The stream runs in list order across rest days, without repeats.
    ASSERT_EQ(stream.size(), 40u);
    for (size_t i = 1; i < stream.size(); ++i) EXPECT_EQ(stream[i], stream[i - 1] + 1);
}

TEST_F(WorkloadTest, CardsFallOnTheirLocalDueDate) {
    now = iso("2026-06-01T20:00:00+00:00");
    clock.set(now);
    set_local_tz_for_tests(WEST);  // today is June 1 local, 13:00; the fixture's clock restores it
    // Last reviewed 10 days before "now", stability 10: recall 0.9 at now.
    const std::string reviewed = reviewed_card_json("2026-05-22T20:00:00+00:00", 10, "2026-05-27T12:00:00+00:00");
    int64_t today_late = card("today-late", "2026-06-02T06:00:00+00:00");  // 23:00 local today
    int64_t overdue = card("overdue", "2026-05-27T12:00:00+00:00", reviewed);
    int64_t tomorrow = card("tomorrow", "2026-06-02T07:00:00+00:00");  // 00:00 local tomorrow
    // Relearn candidate: solved 40 days ago, never reviewed, due today.
    int64_t idle = add_problem(conn, {.slug = "idle", .lists = {"blind75"}});
    add_progress(conn, idle, {.first_success_at = "2026-04-22T12:00:00+00:00"});
    add_card(conn, idle, {.due_at = "2026-06-01T12:00:00+00:00"});

    auto days = project();
    ASSERT_EQ(days[0].items.size(), 2u);
    EXPECT_EQ(days[0].items[0].id, overdue) << "overdue cards first";
    EXPECT_EQ(days[0].items[1].id, today_late);
    ASSERT_TRUE(days[0].items[0].retr);
    EXPECT_NEAR(*days[0].items[0].retr, 0.9, 1e-9) << "an overdue card's recall is taken now";
    EXPECT_FALSE(days[0].items[1].retr) << "a card never reviewed has none";
    EXPECT_EQ(days[0].titles, (std::vector<std::string>{"T overdue", "T today-late"}));
    ASSERT_EQ(days[1].items.size(), 1u);
    EXPECT_EQ(days[1].items[0].id, tomorrow);
    for (const auto& d : days)
        for (const auto& e : d.items) EXPECT_NE(e.id, idle) << "relearn candidates are on no day";
}

TEST_F(WorkloadTest, FutureRecallIsTakenAtLocalNoonOfTheDueDay) {
    // Reviewed 06:00 June 1, stability 10, due 03:00 June 11: at its due time 9 whole
    // days have passed (recall above 0.9); at noon of June 11, 10 (exactly 0.9).
    card("future", "2026-06-11T03:00:00+00:00",
         reviewed_card_json("2026-06-01T06:00:00+00:00", 10, "2026-06-11T03:00:00+00:00"));
    auto days = project();
    ASSERT_EQ(days[10].items.size(), 1u);
    EXPECT_NEAR(*days[10].items[0].retr, 0.9, 1e-9);
}

TEST_F(WorkloadTest, TitlesStopAtEightButEveryReviewCounts) {
    for (int i = 0; i < 20; ++i) card("c" + std::to_string(i), "2026-06-03T10:00:00+00:00");
    auto days = project();
    EXPECT_EQ(days[2].reviews, 20);
    EXPECT_EQ(days[2].items.size(), 20u);
    EXPECT_EQ(days[2].titles.size(), 8u);
    EXPECT_EQ(days[2].titles.front(), "T c0");
}

}  // namespace
}  // namespace drillwise::stats
