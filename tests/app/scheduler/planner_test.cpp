// The daily plan and its parts, on small databases: pace messages, the heavy-load
// reduction, Hard spacing, relearn items, rest days, and the local-day boundaries of the
// review queues east and west of UTC.
#include <gtest/gtest.h>

#include <memory>

#include "app/db.h"
#include "app/scheduler/planner.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::scheduler {
namespace {

using namespace drillwise::testing;

constexpr int32_t EAST = 9 * 3600;
constexpr int32_t WEST = -7 * 3600;

// Each test gets its own temporary database and a fixed clock. Tests fill the tables through the
// helpers, then call the planner with `conn`, `now` and, where needed, freshly read settings.
class PlannerTest : public ::testing::Test {
  protected:
    TempDataDir dir;
    // Must stay below `dir`: members are built in declaration order, and `dir` has to exist before
    // it can open the connection. Destruction runs the other way, so the connection goes before
    // the directory.
    db::Connection conn = dir.connect();
    std::unique_ptr<FixedClock> clock;
    // The planner takes the time as an argument while local-date helpers depend on the fixed
    // clock, so this value and `clock` have to describe the same moment. Change them only through
    // at().
    DateTime now;

    // Monday 2026-06-01, 09:00 UTC, LOCAL_TZ = UTC unless a test moves it.
    void SetUp() override { at("2026-06-01T09:00:00+00:00"); }

    void at(const std::string& when, int32_t tz = 0) {
        // The old clock is destroyed before the new one is constructed. Assigning directly would
        // build the new clock first and destroy the old one afterwards, so their lifetimes would
        // overlap.
        clock.reset();
        clock = std::make_unique<FixedClock>(iso(when), tz);
        now = iso(when);
    }
    void set(const std::string& key, const std::string& value) { db::set_setting(conn, key, value); }
    // Settings are read from the database on each call, so a test sees the effect of set() only in
    // a value fetched after it.
    PlanSettings settings() { return read_plan_settings(conn); }

    // `n` unsolved problems of the target list, at list positions 1..n.
    std::vector<int64_t> unsolved(int n, const std::string& prefix = "new") {
        std::vector<int64_t> ids;
        for (int i = 1; i <= n; ++i)
            ids.push_back(add_problem(conn, {.slug = prefix + std::to_string(i), .positions = {{"neetcode150", i}}}));
        return ids;
    }
    // A solved problem outside the target list with a card due at `due_at` and no solve
    // date (so never a relearn candidate).
    int64_t card_due(const std::string& due_at, const std::string& slug = "") {
        // The counter is static and runs on across calls, so unnamed problems get distinct slugs
        // (rev1, rev2 and so on) even when one test loops over several cases. A named slug does
        // not advance it.
        static int serial = 0;
        int64_t id = add_problem(
            conn, {.slug = slug.empty() ? "rev" + std::to_string(++serial) : slug, .lists = {"blind75"}});
        add_progress(conn, id);
        add_card(conn, id, {.due_at = due_at});
        return id;
    }
    std::vector<std::string> slugs(const std::vector<NewItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.slug);
        return out;
    }
};

// ---- pace ---------------------------------------------------------------------------

TEST_F(PlannerTest, PaceMessages) {
    unsolved(26);
    set("deadline", "2026-06-30");
    set("buffer_days", "14");

    // The buffer is taken off the deadline first: June 30 minus 14 days is June 16. June 1 up to
    // June 16 holds 15 days, two of them Sundays, which leaves 13 study days and 26 / 13 = 2.0
    // problems a day.
    PaceInfo pace = compute_pace(conn, settings(), Date::from_ymd(2026, 6, 1));
    EXPECT_EQ(pace.total_in_list, 26);
    EXPECT_EQ(pace.remaining_new, 26);
    EXPECT_EQ(pace.active_days_remaining, 13);
    EXPECT_EQ(pace.required_pace, 2.0);
    EXPECT_EQ(pace.on_track, true);
    EXPECT_EQ(pace.message, "On track: 26 new problems over 13 study days ≈ 2.00/day.");

    set("max_new_per_day", "1");
    // The required pace stays at 2.00; only the cap has dropped below it, and that alone turns the
    // verdict to behind.
    pace = compute_pace(conn, settings(), Date::from_ymd(2026, 6, 1));
    EXPECT_EQ(pace.on_track, false);
    EXPECT_EQ(pace.message,
              "Behind pace: 2.00 new problems/day needed, but your daily cap is 1. Raise the cap, add study days, "
              "or move the deadline.");
}

TEST_F(PlannerTest, PaceWithoutDeadlineWithoutDaysAndWhenAllSolved) {
    auto ids = unsolved(5);
    add_problem(conn, {.slug = "elsewhere", .lists = {"blind75"}});

    PaceInfo pace = compute_pace(conn, settings(), Date::from_ymd(2026, 6, 1));
    EXPECT_EQ(pace.message, "No deadline set — configure one in Settings.");
    EXPECT_EQ(pace.total_in_list, 5) << "problems of other lists do not count";
    EXPECT_FALSE(pace.required_pace);
    // Without a deadline `on_track` is empty rather than false, so callers have three states to
    // tell apart.
    EXPECT_FALSE(pace.on_track);

    // A date that does not exist, a plain word and a full timestamp all count as no deadline
    // instead of raising an error.
    for (const char* bad : {"2026-06-31", "tomorrow", "2026-06-02T00:00:00"}) {
        set("deadline", bad);
        EXPECT_FALSE(compute_pace(conn, settings(), Date::from_ymd(2026, 6, 1)).deadline) << bad;
    }

    set("deadline", "2026-06-02");
    // June 2 minus the 14-day buffer is May 19, already past, so no study day is left. There is
    // nothing to divide by, hence no required pace, yet `on_track` is false because problems
    // remain.
    pace = compute_pace(conn, settings(), Date::from_ymd(2026, 6, 1));
    EXPECT_EQ(pace.active_days_remaining, 0);
    EXPECT_FALSE(pace.required_pace);
    EXPECT_EQ(pace.on_track, false);
    EXPECT_EQ(pace.blocked, StudyDaysBlocked::buffer);
    EXPECT_EQ(pace.message,
              "5 problems remain but no active learning days are left before the 14-day review buffer. Lower the "
              "buffer days or move the deadline in Settings.");

    for (int64_t id : ids) add_progress(conn, id);
    // The deadline is still the impossible June 2. With nothing left to solve, the pace is on
    // track all the same.
    pace = compute_pace(conn, settings(), Date::from_ymd(2026, 6, 1));
    EXPECT_EQ(pace.on_track, true);
    EXPECT_EQ(pace.message, "All neetcode150 problems solved — review phase.");
}

// The rows fix which cause is reported when several could apply. A deadline equal to today already
// counts as reached, and having no study day chosen blocks even without a deadline.
TEST_F(PlannerTest, WithNoStudyDayLeftThePaceNamesTheSettingToChange) {
    unsolved(5);
    const Date today = Date::from_ymd(2026, 6, 1);  // a Monday
    struct Case {
        const char* deadline;
        const char* days;
        const char* buffer;
        std::optional<StudyDaysBlocked> blocked;
        const char* says;
    } cases[] = {
        {"2026-05-20", "0,1,2,3,4,5", "14", StudyDaysBlocked::deadline_reached, "Set a later deadline in Settings."},
        {"2026-06-01", "0,1,2,3,4,5", "0", StudyDaysBlocked::deadline_reached, "no study day is left before the deadline"},
        {"2026-06-30", "", "0", StudyDaysBlocked::no_study_days, "Choose study days in Settings."},
        {"", "", "14", StudyDaysBlocked::no_study_days, "no study day is chosen"},
        {"2026-06-10", "0,1,2,3,4,5", "14", StudyDaysBlocked::buffer, "Lower the buffer days"},
        // Monday to Wednesday are left before the buffer; only Saturday is chosen.
        {"2026-06-18", "5", "14", StudyDaysBlocked::weekdays, "none of your study days falls before the 14-day"},
        {"2026-06-18", "0", "14", std::nullopt, "new problems"},
        {"", "0", "14", std::nullopt, "No deadline set"},
    };
    // Every row writes all three settings, because values from the row before would otherwise
    // carry over in the shared database.
    for (const auto& c : cases) {
        set("deadline", c.deadline);
        set("study_days", c.days);
        set("buffer_days", c.buffer);
        // The standalone check and the pace must give the same reason. In the row for June 18 with
        // study day 0, the window runs from Monday June 1 to Wednesday June 3, so today itself is
        // the one study day and nothing is blocked.
        EXPECT_EQ(study_days_blocked(settings(), today), c.blocked) << c.deadline << " " << c.days;
        PaceInfo pace = compute_pace(conn, settings(), today);
        EXPECT_EQ(pace.blocked, c.blocked) << c.deadline << " " << c.days;
        EXPECT_NE(pace.message.find(c.says), std::string::npos) << pace.message;
    }
}

// ---- how many new problems today ----------------------------------------------------

TEST_F(PlannerTest, HeavyReviewDayTakesOneNewProblemAway) {
    unsolved(26);
    set("deadline", "2026-06-30");
    // All these cards fall due an hour before `now`. Five stay one short of the heavy-load
    // threshold, so the full pace of two new problems still stands.
    for (int i = 0; i < 5; ++i) card_due("2026-06-01T08:00:00+00:00");

    DailyPlan plan = build_daily_plan(conn, now);
    EXPECT_EQ(plan.total_reviews_due, 5);
    EXPECT_EQ(plan.new_problems.size(), 2u);
    EXPECT_TRUE(plan.notes.empty());

    card_due("2026-06-01T08:00:00+00:00");  // 6 due, the threshold for a cap of 8
    plan = build_daily_plan(conn, now);
    EXPECT_EQ(plan.new_problems.size(), 1u);
    EXPECT_EQ(plan.notes, std::vector<std::string>{"Heavy review load today — new-problem count reduced by one."});

    set("max_new_per_day", "1");  // behind pace: one a day, never reduced below one
    // Six reviews are still due, so the load is still heavy, but a count of one is not lowered. As
    // nothing was taken away, the note is left out too.
    plan = build_daily_plan(conn, now);
    EXPECT_EQ(plan.new_problems.size(), 1u);
    EXPECT_TRUE(plan.notes.empty());
}

// Halves go to the even neighbour: a cap of 6 gives 4.5 and so 4, a cap of 10 gives 7.5 and so 8.
// The result is never below 1, which covers zero and negative caps; otherwise a day without
// reviews could count as heavy.
TEST(HeavyLoad, ThresholdIsThreeQuartersOfTheCapRoundedHalfToEven) {
    struct Case {
        int64_t cap, threshold;
    } cases[] = {{8, 6}, {6, 4}, {10, 8}, {2, 2}, {0, 1}, {1, 1}, {-1, 1}, {100, 75}};
    for (auto c : cases) EXPECT_EQ(heavy_load_threshold(c.cap), c.threshold) << "cap " << c.cap;
}

TEST_F(PlannerTest, WithoutARequiredPaceAtMostTwoNewProblems) {
    unsolved(5);
    EXPECT_EQ(build_daily_plan(conn, now).new_problems.size(), 2u) << "no deadline";

    set("deadline", "2026-06-02");
    // An impossible deadline yields no required pace, so the plan falls back to the same two a day
    // as with no deadline, rather than to zero or to all five.
    EXPECT_EQ(build_daily_plan(conn, now).new_problems.size(), 2u) << "no study day left before the buffer";

    set("max_new_per_day", "1");
    // The user's cap also limits the fallback of two.
    EXPECT_EQ(build_daily_plan(conn, now).new_problems.size(), 1u);
}

TEST_F(PlannerTest, ProblemsSolvedTodayCountAgainstTodaysNewProblems) {
    unsolved(5);
    int64_t a = add_problem(conn, {.slug = "solved-a"});
    // Solved at 07:00 on the plan's own day, so it uses up one of the two places and leaves one.
    add_progress(conn, a, {.first_success_at = "2026-06-01T07:00:00+00:00"});
    EXPECT_EQ(build_daily_plan(conn, now).solved_today, 1);
    EXPECT_EQ(build_daily_plan(conn, now).new_problems.size(), 1u);

    // A solve without a date shows up through its "newly_solved" prompt.
    int64_t b = add_problem(conn, {.slug = "solved-b"});
    add_progress(conn, b);
    // The event counts by its detection time even though it is already resolved; answering the
    // prompt must not give the place back.
    add_pending_event(conn, b, {.kind = "newly_solved", .detected_at = "2026-06-01T08:00:00+00:00", .resolved = 1});
    // Yesterday's solve does not count.
    int64_t c = add_problem(conn, {.slug = "solved-c"});
    add_progress(conn, c, {.first_success_at = "2026-05-31T23:00:00+00:00"});

    // Two solves today use up the allowance of two. Had yesterday's 23:00 solve counted,
    // `solved_today` would be 3.
    DailyPlan plan = build_daily_plan(conn, now);
    EXPECT_EQ(plan.solved_today, 2);
    EXPECT_TRUE(plan.new_problems.empty());
}

TEST_F(PlannerTest, RestDaysAndUnreadableStudyDays) {
    unsolved(5);
    set("study_days", "");
    // An empty setting is a valid choice of no days, so even a Monday becomes a rest day.
    DailyPlan plan = build_daily_plan(conn, now);
    EXPECT_FALSE(plan.is_study_day);
    EXPECT_TRUE(plan.new_problems.empty());
    EXPECT_EQ(plan.notes, std::vector<std::string>{"Today is a rest day — no new problems scheduled."});

    set("study_days", "1,x,3");  // counts as Monday to Saturday
    // Keeping just the readable parts would leave Tuesday and Thursday and make this Monday a rest
    // day. A study day here shows that the whole setting was replaced.
    plan = build_daily_plan(conn, now);
    EXPECT_TRUE(plan.is_study_day);
    EXPECT_EQ(plan.new_problems.size(), 2u);

    at("2026-06-07T09:00:00+00:00");  // a Sunday
    plan = build_daily_plan(conn, now);
    EXPECT_FALSE(plan.is_study_day);
    EXPECT_TRUE(plan.new_problems.empty());
}

TEST_F(PlannerTest, UnreadableNumberSettingsCountAsTheirDefaults) {
    unsolved(26);
    set("deadline", "2026-06-30");
    set("buffer_days", "two weeks");
    set("max_new_per_day", "");
    set("max_reviews_per_day", "8.0");
    for (int i = 0; i < 10; ++i) card_due("2026-06-01T08:00:00+00:00");

    // A 14-day buffer gives 13 active days and a pace of 2. Ten due reviews exceed both the cap of
    // 8 and the heavy-load threshold of 6, so eight are shown and one new problem is dropped.
    DailyPlan plan = build_daily_plan(conn, now);
    EXPECT_EQ(plan.pace->active_days_remaining, 13);
    EXPECT_EQ(plan.reviews.size(), 8u);
    EXPECT_EQ(plan.new_problems.size(), 1u) << "2 a day, one less on a heavy day";
}

// ---- which new problems -------------------------------------------------------------

TEST_F(PlannerTest, HardProblemsAreSpacedOut) {
    struct Case {
        std::string difficulties;  // one letter per candidate in list order: H, M, E
        int count;
        std::vector<std::string> picked;
    } cases[] = {
        {"HHEM", 3, {"p1", "p3", "p4"}},
        {"HHHHE", 2, {"p1", "p5"}},
        {"HH", 2, {"p1", "p2"}},
        {"HHE", 3, {"p1", "p3", "p2"}},
        {"EHH", 3, {"p1", "p2", "p3"}},
        {"HHHHMHE", 4, {"p1", "p5", "p7", "p2"}},
    };
    for (const auto& c : cases) {
        // Clears the candidates of the previous row, which would otherwise compete for the same
        // list positions.
        conn.execute("DELETE FROM problems");
        // Inserted last-first, so only the list positions give the order.
        for (int i = int(c.difficulties.size()); i >= 1; --i) {
            // List positions start at 1 while the string is indexed from 0.
            char d = c.difficulties[size_t(i - 1)];
            add_problem(conn, {.slug = "p" + std::to_string(i),
                               .difficulty = d == 'H' ? "Hard" : d == 'M' ? "Medium" : "Easy",
                               .positions = {{"neetcode150", i}}});
        }
        PaceInfo pace = compute_pace(conn, settings(), Date::from_ymd(2026, 6, 1));
        EXPECT_EQ(slugs(select_new_problems(conn, settings(), c.count, pace)), c.picked) << c.difficulties;
    }
}

TEST_F(PlannerTest, NewProblemsFollowTheListOrderAndSayWhy) {
    // Inserted first but without a position, it must come after every problem that has one, which
    // rules out insertion order as the sort key.
    add_problem(conn, {.slug = "no-position"});
    add_problem(conn, {.slug = "third", .positions = {{"neetcode150", 3}, {"blind75", 1}}});
    add_problem(conn, {.slug = "first-hard", .difficulty = "Hard", .positions = {{"neetcode150", 1}}});
    add_problem(conn, {.slug = "second", .difficulty = "Easy", .positions = {{"neetcode150", 2}}});
    add_problem(conn, {.slug = "hard-late", .difficulty = "Hard", .positions = {{"neetcode150", 4}}});
    // Position 0 would put this problem at the head of the list, so its absence from the result
    // shows that solved problems are filtered out.
    int64_t solved = add_problem(conn, {.slug = "solved", .positions = {{"neetcode150", 0}}});
    add_progress(conn, solved);
    add_problem(conn, {.slug = "other-list", .lists = {"blind75"}});

    PaceInfo no_deadline = compute_pace(conn, settings(), Date::from_ymd(2026, 6, 1));
    auto items = select_new_problems(conn, settings(), 10, no_deadline);
    // The second Hard waits while something easier follows it.
    ASSERT_EQ(slugs(items), (std::vector<std::string>{"first-hard", "second", "third", "no-position", "hard-late"}));
    const std::string next = "Next unsolved problem in your NeetCode 150 progression.";
    EXPECT_EQ(items[0].why, next);
    EXPECT_EQ(items[1].why, next);
    // The held-back Hard carries its own reason, since it no longer follows plain list order. The
    // first Hard, taken in its normal place, keeps the general text.
    EXPECT_EQ(items[4].why, "Next Hard in your NeetCode 150 progression.");

    set("deadline", "2026-12-31");
    PaceInfo with_deadline = compute_pace(conn, settings(), Date::from_ymd(2026, 6, 1));
    items = select_new_problems(conn, settings(), 2, with_deadline);
    EXPECT_EQ(items[0].why, next);
    // With a deadline only the first item keeps the progression text here; the second names the
    // deadline instead.
    EXPECT_EQ(items[1].why, "Keeps you on pace for your deadline.");

    set("target_list", "my-own-list");
    add_problem(conn, {.slug = "mine", .lists = {"my-own-list"}});
    items = select_new_problems(conn, settings(), 1, no_deadline);
    // A list key with no display name is shown as it is, unlike neetcode150, which appears as
    // NeetCode 150. Using at() makes an empty result throw instead of reading past the end.
    EXPECT_EQ(items.at(0).why, "Next unsolved problem in your my-own-list progression.");
    EXPECT_TRUE(select_new_problems(conn, settings(), 0, no_deadline).empty());
}

// ---- relearning ---------------------------------------------------------------------

TEST_F(PlannerTest, LongIdleSolvesAreRelearnedNotReviewed) {
    unsolved(3);
    // Solved 31 days ago, never rated in the app, card due: a relearn item.
    int64_t idle = add_problem(conn, {.slug = "idle", .lists = {"blind75"}});
    // Both dates are old enough, but the later solve is the one that counts: the candidate map
    // below holds the May 1 time, not the April one.
    add_progress(conn, idle, {.first_success_at = "2026-04-01T10:00:00+00:00",
                              .last_success_at = "2026-05-01T10:00:00+00:00"});
    add_card(conn, idle, {.due_at = "2026-05-20T10:00:00+00:00"});
    // Solved long ago but rated since: an ordinary due review.
    int64_t rated = add_problem(conn, {.slug = "rated", .lists = {"blind75"}});
    add_progress(conn, rated, {.first_success_at = "2026-03-01T10:00:00+00:00"});
    add_card(conn, rated, {.due_at = "2026-05-31T10:00:00+00:00"});
    add_review(conn, rated, {.reviewed_at = "2026-04-01T10:00:00+00:00"});
    // No solve date at all: never a candidate.
    card_due("2026-05-31T10:00:00+00:00", "dateless");

    // The map goes from problem id to last solve time. `rated` was solved even earlier, yet its
    // single review keeps it out for good.
    auto candidates = relearn_candidates(conn, now);
    EXPECT_EQ(candidates, (std::map<int64_t, std::string>{{idle, "2026-05-01T10:00:00+00:00"}}));

    DailyPlan plan = build_daily_plan(conn, now);
    // Without a deadline there are two places. The relearn item takes the first and the next
    // unsolved problem fills the second, so relearning uses the same allowance as new problems.
    ASSERT_EQ(plan.new_problems.size(), 2u);
    EXPECT_EQ(plan.new_problems[0].slug, "idle");
    // Only 30 days and 23 hours have passed since May 1, 10:00. The text says 31 because it goes
    // by calendar dates, not by full 24-hour periods.
    EXPECT_EQ(plan.new_problems[0].why, "Solved 31 days ago and never reviewed — treat it as a fresh solve.");
    EXPECT_EQ(plan.new_problems[1].slug, "new1");
    // `rated` and `dateless` make up the two. The card of `idle` is due as well, but a problem
    // must not be offered both as a fresh solve and as a review.
    EXPECT_EQ(plan.total_reviews_due, 2);
    for (const auto& r : plan.reviews) EXPECT_NE(r.slug, "idle");
    EXPECT_TRUE(plan.notes.empty());

    // On a rest day the candidate cannot be shown, and a note says it waits.
    set("study_days", "2");
    // Study day 2 is Wednesday and today is Monday. The rest-day note is present too, so the
    // relearn note is looked up as the last one.
    plan = build_daily_plan(conn, now);
    EXPECT_TRUE(plan.new_problems.empty());
    EXPECT_EQ(plan.notes.back(),
              "1 solved problem went 30+ days without a review — it returns as fresh solves on a study day with "
              "room for new problems.");
}

TEST_F(PlannerTest, RelearnCutoffIsThirtyDaysAndOldestSolvesComeFirst) {
    unsolved(1);
    const char* solves[] = {"2026-05-02T09:00:00+00:00",  // exactly 30 days: a candidate
                            "2026-05-02T09:00:01+00:00",  // a second short: not yet
                            "2026-01-10T09:00:00+00:00", "2026-03-15T09:00:00+00:00"};
    for (int i = 0; i < 4; ++i) {
        int64_t id = add_problem(conn, {.slug = "s" + std::to_string(i), .lists = {"blind75"}});
        // With only a first solve date on record, that date serves as the last solve.
        add_progress(conn, id, {.first_success_at = solves[i]});
        // These cards are not due until July, yet three problems still become candidates: being
        // idle is enough, whatever the card says.
        add_card(conn, id, {.due_at = "2026-07-01T00:00:00+00:00"});
    }
    EXPECT_EQ(relearn_candidates(conn, now).size(), 3u);

    DailyPlan plan = build_daily_plan(conn, now);  // 2 a day without a deadline
    // January 10 and March 15 are the oldest solves and take both places. The May 2 solve waits,
    // and the unsolved problem gets no place at all while relearn items fill the day.
    EXPECT_EQ(slugs(plan.new_problems), (std::vector<std::string>{"s2", "s3"}));
    EXPECT_EQ(plan.new_problems[0].why, "Solved 142 days ago and never reviewed — treat it as a fresh solve.");
    EXPECT_EQ(plan.notes, std::vector<std::string>{
                              "3 solved problems went 30+ days without a review — 2 are queued here as fresh "
                              "solves, the other 1 on coming study days."});
    // Relearn candidates are left out of the upcoming count even when they wait for a later day,
    // so only the card of s1, solved a second too late, remains.
    EXPECT_EQ(plan.upcoming_count, 1) << "four cards, three of them relearn candidates";
}

// ---- review queues ------------------------------------------------------------------

TEST_F(PlannerTest, ReviewItemsSayWhyTheyAreDue) {
    int64_t late = card_due("2026-05-29T10:00:00+00:00", "three-days-late");
    int64_t yesterday = card_due("2026-05-31T10:00:00+00:00", "one-day-late");
    // The older review has a failure reason and the newer one has none. The item must take all its
    // last-review fields from the newest row, so the reason comes out empty instead of being
    // carried forward.
    add_review(conn, yesterday, {.reviewed_at = "2026-05-20T10:00:00+00:00", .rating = "again",
                                 .failure_reason = "forgot-pattern"});
    add_review(conn, yesterday, {.reviewed_at = "2026-05-25T10:00:00+00:00", .rating = "hard"});
    int64_t baseline = add_problem(conn, {.slug = "baseline", .lists = {"blind75"}});
    add_progress(conn, baseline, {.first_seen_solved_at = "2026-05-20T00:00:00+00:00"});
    // The unknown solve date changes the reason text, and the date the problem was first seen as
    // solved stands in for the last solve.
    add_card(conn, baseline, {.due_at = "2026-06-01T06:00:00+00:00", .historical_date_known = 0});
    int64_t imported = add_problem(conn, {.slug = "imported", .lists = {"blind75"}});
    // Solved 20 days ago and never rated: still inside the 30-day limit, so it stays an ordinary
    // review instead of moving to relearning.
    add_progress(conn, imported, {.first_success_at = "2026-05-10T10:00:00+00:00",
                                  .last_success_at = "2026-05-12T10:00:00+00:00"});
    add_card(conn, imported, {.due_at = "2026-06-01T07:00:00+00:00"});
    (void)late;

    DueReviews due = reviews_due(conn, settings(), now);
    ASSERT_EQ(due.reviews.size(), 4u);
    EXPECT_EQ(due.reviews[0].slug, "three-days-late");
    // Overdue days are counted by date: from May 29, 10:00 to June 1, 09:00 is just under three
    // full days but gives 3. Results come in order of due time, which the indexes below rely on.
    EXPECT_EQ(due.reviews[0].overdue_days, 3);
    EXPECT_EQ(due.reviews[0].why, "3 days overdue");
    EXPECT_EQ(due.reviews[1].overdue_days, 1);
    // One day late is not yet worded as overdue, although `overdue_days` is 1.
    EXPECT_EQ(due.reviews[1].why, "Due for memory reinforcement (scheduled by FSRS)");
    EXPECT_EQ(due.reviews[1].last_reviewed, "2026-05-25T10:00:00+00:00");
    EXPECT_EQ(due.reviews[1].last_rating, "hard");
    EXPECT_EQ(due.reviews[1].last_failure_reason, std::nullopt);
    EXPECT_EQ(due.reviews[2].why, "Baseline review — solve date unknown, scheduled during onboarding");
    EXPECT_EQ(due.reviews[2].last_solved, "2026-05-20T00:00:00+00:00");
    EXPECT_EQ(due.reviews[3].why, "First scheduled review since import");
    EXPECT_EQ(due.reviews[3].last_solved, "2026-05-12T10:00:00+00:00");
    EXPECT_EQ(due.reviews[3].last_reviewed, std::nullopt);
}

TEST_F(PlannerTest, CapsAllReviewsAndReviewingAhead) {
    // Alternates between May 30 and May 31, so all twelve cards are overdue.
    for (int i = 0; i < 12; ++i) card_due("2026-05-3" + std::to_string(i % 2) + "T10:00:00+00:00");
    DailyPlan plan = build_daily_plan(conn, now);
    EXPECT_EQ(plan.reviews.size(), 8u);
    // The total is counted before the cap is applied, so the user still learns that 12 are waiting
    // while 8 are listed.
    EXPECT_EQ(plan.total_reviews_due, 12);
    plan = build_daily_plan(conn, now, /*all_reviews=*/true);
    EXPECT_EQ(plan.reviews.size(), 12u);
    // Asking for all reviews lifts the cap first; the plan turns to cards that are not yet due
    // only when nothing is due.
    EXPECT_FALSE(plan.reviewing_ahead);

    // An explicit limit of 0 means an empty list, not a missing limit, and an explicit limit
    // replaces the one from the settings. A negative setting, by contrast, removes the cap.
    EXPECT_EQ(reviews_due(conn, settings(), now, 0).reviews.size(), 0u);
    EXPECT_EQ(reviews_due(conn, settings(), now, 3).reviews.size(), 3u);
    set("max_reviews_per_day", "-1");
    EXPECT_EQ(reviews_due(conn, settings(), now).reviews.size(), 12u);
}

TEST_F(PlannerTest, ReviewingAheadSkipsWhatWasReviewedToday) {
    std::vector<int64_t> ids;
    // The due dates run from June 10 to June 19, so none of the ten is due today and ids are in
    // due order.
    for (int i = 0; i < 10; ++i) ids.push_back(card_due("2026-06-" + std::to_string(10 + i) + "T10:00:00+00:00"));
    add_review(conn, ids[0], {.reviewed_at = "2026-06-01T08:00:00+00:00"});  // this morning
    add_review(conn, ids[1], {.reviewed_at = "2026-05-31T23:00:00+00:00"});  // yesterday

    DailyPlan plan = build_daily_plan(conn, now);
    EXPECT_TRUE(plan.reviews.empty());
    EXPECT_EQ(plan.upcoming_count, 10);
    // The 08:00 review counts as today's; the one at 23:00 the evening before does not, since the
    // local day is the UTC day here.
    EXPECT_EQ(plan.reviews_done_today, 1);

    plan = build_daily_plan(conn, now, /*all_reviews=*/true);
    EXPECT_TRUE(plan.reviewing_ahead);
    // One of the ten was reviewed today, which leaves nine to bring forward, and the daily cap of
    // 8 still applies when reviewing ahead.
    ASSERT_EQ(plan.reviews.size(), 8u);
    EXPECT_EQ(plan.reviews[0].problem_id, ids[1]) << "soonest first, never one reviewed today";
    EXPECT_EQ(plan.reviews[0].why, "Ahead of schedule — due Jun 11, 2026");
    for (const auto& r : plan.reviews) EXPECT_NE(r.problem_id, ids[0]);

    EXPECT_TRUE(upcoming_reviews(conn, now, 0).empty());
}

// The two review times lie an hour apart across local midnight but share one UTC date: both on May
// 31 for the east, both on June 1 for the west. Cutting days at UTC midnight would therefore count
// none of them in the east and two in the west, where exactly one is right.
TEST_F(PlannerTest, TodayEndsAtLocalMidnightEastAndWest) {
    struct Case {
        int32_t tz;
        const char* now;
        const char* last_second_of_today;  // 23:59:59 local, as UTC text
        const char* first_second_of_tomorrow;
        const char* review_before_midnight;  // 23:30 local yesterday
        const char* review_after_midnight;   // 00:30 local today
    } cases[] = {
        {EAST, "2026-06-01T03:00:00+00:00", "2026-06-01T14:59:59+00:00", "2026-06-01T15:00:00+00:00",
         "2026-05-31T14:30:00+00:00", "2026-05-31T15:30:00+00:00"},
        {WEST, "2026-06-01T20:00:00+00:00", "2026-06-02T06:59:59+00:00", "2026-06-02T07:00:00+00:00",
         "2026-06-01T06:30:00+00:00", "2026-06-01T07:30:00+00:00"},
    };
    for (const auto& c : cases) {
        // Rows from the previous case would add to the totals, so reviews and scheduling state are
        // cleared. The problems stay, which works because card_due() never repeats a generated
        // slug.
        conn.execute("DELETE FROM reviews");
        conn.execute("DELETE FROM review_state");
        at(c.now, c.tz);
        // This card falls due hours after `now`, at the last second of the local day. It must
        // still be listed today, so the queue is cut at the end of the day and not at the current
        // moment.
        int64_t due = card_due(c.last_second_of_today);
        int64_t later = card_due(c.first_second_of_tomorrow);
        int64_t other = card_due("2027-01-01T00:00:00+00:00");
        add_review(conn, other, {.reviewed_at = c.review_before_midnight});
        add_review(conn, other, {.reviewed_at = c.review_after_midnight});

        DueReviews queue = reviews_due(conn, settings(), now);
        ASSERT_EQ(queue.total_due, 1) << c.tz;
        EXPECT_EQ(queue.reviews[0].problem_id, due);
        EXPECT_EQ(queue.reviews[0].overdue_days, 0);
        auto ahead = upcoming_reviews(conn, now, 5);
        ASSERT_EQ(ahead.size(), 1u) << "the problem reviewed after midnight is left out";
        // The card due one second later belongs to tomorrow, so it appears ahead instead of in the
        // queue. Between them the two lists neither miss nor repeat a card at the boundary.
        EXPECT_EQ(ahead[0].problem_id, later);
        EXPECT_EQ(build_daily_plan(conn, now).reviews_done_today, 1) << c.tz;
    }
}

}  // namespace
}  // namespace drillwise::scheduler
