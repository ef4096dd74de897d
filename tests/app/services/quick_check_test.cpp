/*
 * Drives the quick check from a stored repository setting through to the rows it leaves in
 * submissions, progress and review_state, with a fixed clock standing in for the time. The fixture
 * holds one solved problem that has a card and one unsolved problem, so a commit for either takes
 * a different path. The settings row last_quick_check_at carries state from one call to the next,
 * which is why the tests move the clock between calls. The last test skips the repository and
 * hands parsed commits straight to the recording step.
 */
#include "app/services/quick_check.h"

#include <gtest/gtest.h>

#include "app/db.h"
#include "app/services/github_commit_parsers.h"
#include "support/git_repo.h"
#include "support/sync_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::services;
using namespace drillwise::testing;

namespace {

// Compared as text with the stored stamp, so it must keep the exact form the stamp is written in,
// "+00:00" included.
const char* NOW = "2026-03-01T09:00:00+00:00";

struct QuickCheckTest : ::testing::Test {
    TempDataDir data;
    FixedClock clock{iso(NOW)};
    db::Connection conn = data.connect();
    int64_t reviewed = add_problem(conn, "two-sum");
    int64_t unsolved = add_problem(conn, "valid-anagram");

    void SetUp() override {
        add_progress(conn, reviewed, true, std::string("2026-01-10T10:00:00+00:00"));
        add_progress(conn, unsolved, false);
        // The card marks two-sum as already scheduled, so a new commit for it counts as a re-solve
        // and not as a first solve.
        conn.execute("INSERT INTO review_state (problem_id, card_json, due_at) VALUES (?, '{}', ?)", {reviewed, NOW});
        conn.commit();
    }
    std::string last_check() {
        return conn.scalar("SELECT value FROM settings WHERE key = 'last_quick_check_at'").text_or_empty();
    }
};

}  // namespace

// Without a repository setting the check returns before stamping, so adding one later does not
// start with a two-minute wait.
TEST_F(QuickCheckTest, NothingHappensWithoutARepository) {
    EXPECT_EQ(quick_check(conn), 0);
    EXPECT_EQ(last_check(), "");
}

TEST_F(QuickCheckTest, RecordsFreshActivityAtMostEveryTwoMinutes) {
    GitRepo repo(data.path() / "origin");
    repo.commit("Add: two-sum - submission-2", "2026-03-01T13:58:00+05:00");        // 08:58 UTC
    repo.commit("Add: valid-anagram - submission-1", "2026-03-01T03:59:00-05:00");  // 08:59 UTC
    db::set_setting(conn, "github_repo_url", repo.path().string());

    EXPECT_EQ(quick_check(conn), 2);  // a "new_submission" and a "newly_solved" prompt
    EXPECT_EQ(last_check(), NOW);
    EXPECT_EQ(conn.scalar("SELECT solved_status FROM progress WHERE problem_id = ?", {unsolved}).as_int(), 1);
    EXPECT_EQ(conn.scalar("SELECT init_case FROM review_state WHERE problem_id = ?", {unsolved}).as_text(),
              "exact_history");

    repo.commit("Add: two-sum - submission-3", "2026-03-02T09:00:30+00:00");
    // 09:01:59, one second short of two minutes after the stamp, so the call returns before it
    // reads the new commit.
    clock.advance_seconds(119);
    EXPECT_EQ(quick_check(conn), 0);
    EXPECT_EQ(count_rows(conn, "submissions"), 2);  // the repository was not read
    clock.set(iso("2026-03-02T09:01:00+00:00"));
    EXPECT_EQ(quick_check(conn), 1);
    EXPECT_EQ(count_rows(conn, "submissions"), 3);
    // Same instant as the check just made, so the wait applies again.
    EXPECT_EQ(quick_check(conn), 0);

    // A check stamped in the future (the clock went back) does not hold checks off.
    clock.set(iso("2026-03-01T09:00:00+00:00"));
    repo.commit("Add: two-sum - submission-4", "2026-03-01T08:59:00+00:00");
    quick_check(conn);
    EXPECT_EQ(last_check(), NOW);
}

TEST_F(QuickCheckTest, AFailingReadStillCountsAsACheck) {
    db::set_setting(conn, "github_repo_url", (data.path() / "missing").string());
    EXPECT_EQ(quick_check(conn), 0);
    EXPECT_EQ(last_check(), NOW);
    // Created at the path already stored in the setting, so the next permitted check succeeds with
    // no change of settings.
    GitRepo repo(data.path() / "missing");
    repo.commit("Add: two-sum - submission-2", "2026-03-01T08:59:00+00:00");
    clock.advance_seconds(60);
    EXPECT_EQ(quick_check(conn), 0);  // waits out the two minutes
    // 60 + 60 seconds: a gap of exactly two minutes is enough.
    clock.advance_seconds(60);
    EXPECT_EQ(quick_check(conn), 1);
}

TEST_F(QuickCheckTest, AFailedPassLeavesNothingForTheCallerToCommit) {
    GitRepo repo(data.path() / "origin");
    repo.commit("Add: valid-anagram - submission-1", "2026-03-01T08:59:00+00:00");
    db::set_setting(conn, "github_repo_url", repo.path().string());
    // Makes the pass fail late, when the newly solved problem gets its card, so the submission and
    // the solved flag have to be rolled back with it.
    conn.execute("CREATE TRIGGER fail BEFORE INSERT ON review_state BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    conn.commit();
    EXPECT_THROW(quick_check(conn), db::DbError);
    db::set_setting(conn, "wallpaper", "nyc");  // the page goes on and commits its own work
    EXPECT_EQ(count_rows(conn, "submissions"), 0);
    EXPECT_EQ(conn.scalar("SELECT solved_status FROM progress WHERE problem_id = ?", {unsolved}).as_int(), 0);
    // The stamp outlives the rollback, so a pass that throws still starts the two-minute wait.
    EXPECT_EQ(last_check(), NOW);
}

TEST_F(QuickCheckTest, TabletCheckSummarisesWhatItRecorded) {
    auto commits = nlohmann::ordered_json::parse(R"([
        {"sha": "aaaaaaaaaaaaaaaa", "commit": {"message": "Add: two-sum - submission-2",
            "author": {"date": "2026-03-01T08:58:00Z"}}},
        {"sha": "bbbbbbbbbbbbbbbb", "commit": {"message": "Add: two-sum - submission-3",
            "author": {"date": "2026-03-01T08:59:00Z"}}},
        {"sha": "cccccccccccccccc", "commit": {"message": "Add: valid-anagram - submission-1",
            "author": {"date": "2026-03-01T08:59:00Z"}}},
        {"sha": "dddddddddddddddd", "commit": {"message": "Add: not-in-catalog - submission-1",
            "author": {"date": "2026-03-01T08:59:00Z"}}}
    ])");
    // Four commits are seen, but the one outside the catalog is not ingested, and the two for
    // two-sum add one submission and one event between them. With valid-anagram that makes 2
    // ingested.
    auto summary = apply_native_github_check(conn, parse_api_commits(commits));
    EXPECT_EQ(summary.to_json().dump(),
              R"({"submissions_seen":4,"submissions_ingested":2,"submission_events":1,"newly_solved_events":1,)"
              R"("review_states_initialized":1,"review_states_upgraded":1})");  // two-sum re-solved
}
