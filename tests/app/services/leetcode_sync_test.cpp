// The LeetCode sync with the real provider and Chromium against the LeetCode-like fixture
// site: matching onto the catalog, the paging bounds, the first sync's quiet import, an
// expired session, a site that is down, and a NeetCode data set handed over to a
// LeetCode account.
#include "app/services/leetcode_sync.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/db.h"
#include "app/providers/leetcode.h"
#include "app/providers/site_reach.h"
#include "app/services/sync_progress.h"
#include "support/browser_processes.h"
#include "support/practice_sites.h"
#include "support/sync_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::providers;
using namespace drillwise::services;
using namespace drillwise::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int64_t NOW_S = 1'781'000'000;  // 2026-06-09, a little after the fixed clock below

class LeetCodeSyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        site_.set_login_allowed(true, "lc_user");
        site_.set_problems({
            {"two-sum", "Two Sum", "ac", 1},
            {"valid-parentheses", "Valid Parentheses", "notac", 1},
            {"merge-intervals", "Merge Intervals", "ac", 2},  // outside the catalog
            {"trapping-rain-water", "Trapping Rain Water", "ac", 3},
        });
        auto conn = data_.connect();
        // The catalog's slugs differ from LeetCode's; titles match once normalised.
        add_problem(conn, "two-integer-sum");
        conn.execute("UPDATE problems SET title = 'two sum!' WHERE slug = 'two-integer-sum'");
        add_problem(conn, "valid-parentheses");
        conn.execute("UPDATE problems SET title = 'Valid Brackets' WHERE slug = 'valid-parentheses'");
        add_problem(conn, "trapping-rain-water");
        conn.execute("UPDATE problems SET title = 'Trapping Rain Water' WHERE slug = 'trapping-rain-water'");
        conn.commit();
    }
    void TearDown() override { EXPECT_TRUE(zombie_children().empty()); }

    // Signs the fixture's browser profile in, as the user would in the sign-in window.
    LeetCodeProvider signed_in_provider() {
        LeetCodeWaits w;
        w.home_settle = 100ms;
        w.connect_poll = 100ms;
        LeetCodeProvider lc(data_.path() / "browser_profile_leetcode", w);
        EXPECT_TRUE(lc.connect_interactive(10).connected);
        return lc;
    }

    // `n` submissions newest first, one a minute, cycling over three problems.
    static std::vector<FixtureLeetSubmission> history(int n, int64_t newest_s) {
        const char* slugs[] = {"two-sum", "valid-parentheses", "merge-intervals"};
        std::vector<FixtureLeetSubmission> out;
        for (int i = 0; i < n; ++i)
            out.push_back({1000 + n - i, slugs[i % 3], i % 2 ? "Wrong Answer" : "Accepted", newest_s - 60 * i});
        return out;
    }

    FixedClock clock_{iso("2026-06-09T12:00:00+00:00")};
    TempDataDir data_;
    LeetCodeSite site_;
    SiteConfig sites_{"", site_.origin(), ""};
};

TEST_F(LeetCodeSyncTest, MatchesOntoTheCatalogAndImportsTheFirstSyncQuietly) {
    site_.set_submissions(history(5, NOW_S - 3600));
    auto lc = signed_in_provider();
    auto conn = data_.connect();
    LeetCodeRunSummary run = run_leetcode_sync(conn, lc);

    EXPECT_EQ(run.status, "ok");
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(run.matched_problems, 3);  // by title (two sum), by slug (valid-parentheses), both
    EXPECT_EQ(run.summary.problems_seen, 2);  // the solved matched ones
    EXPECT_EQ(run.summary.solved_total, 2);
    // Submissions of merge-intervals (outside the catalog) are dropped; failed ones of a
    // matched unsolved problem are kept.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions WHERE source = 'leetcode'").as_int(), 4);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions s JOIN problems p ON p.id = s.problem_id "
                          "WHERE p.slug = 'valid-parentheses' AND s.status = 'failed'").as_int(), 1);
    EXPECT_EQ(conn.scalar("SELECT solved_status_source FROM progress pr JOIN problems p ON p.id = pr.problem_id "
                          "WHERE p.slug = 'two-integer-sum'").as_text(), "leetcode_api");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM pending_events WHERE resolved = 0").as_int(), 0);
    const std::string summary = conn.scalar("SELECT summary FROM sync_log ORDER BY id DESC LIMIT 1").as_text();
    EXPECT_EQ(summary.rfind("{\"source\": \"leetcode\", \"problems_seen\": 2,", 0), 0u) << summary;
    EXPECT_NE(summary.find("\"matched_problems\": 3}"), std::string::npos) << summary;
    EXPECT_EQ(db::get_setting(conn, "leetcode_connected"), "1");
    EXPECT_EQ(db::get_setting(conn, "leetcode_username"), "lc_user");
    EXPECT_EQ(db::get_setting(conn, "data_account_key"), "leetcode:lc_user");

    // A second sync announces what became solved since.
    site_.set_problems({{"two-sum", "Two Sum", "ac", 1},
                        {"valid-parentheses", "Valid Parentheses", "ac", 1},
                        {"trapping-rain-water", "Trapping Rain Water", "ac", 3}});
    run = run_leetcode_sync(conn, lc);
    EXPECT_EQ(run.summary.newly_solved, 1);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM pending_events WHERE resolved = 0 AND kind = 'newly_solved'").as_int(), 1);
}

TEST_F(LeetCodeSyncTest, PagingStopsAtTheStoredHistoryOrAfterFifteenPages) {
    site_.set_submissions(history(50, NOW_S - 7200));  // three pages of 20
    auto lc = signed_in_provider();
    auto conn = data_.connect();
    run_leetcode_sync(conn, lc);
    EXPECT_EQ(site_.submission_pages_served(), 3);  // nothing stored yet: the whole history

    // Nothing new: the first page already reaches back past the newest stored one.
    site_.reset_counters();
    run_leetcode_sync(conn, lc);
    EXPECT_EQ(site_.submission_pages_served(), 1);

    // 25 new ones: the second page reaches the stored history.
    auto more = history(75, NOW_S - 7200 + 25 * 60);
    site_.set_submissions(more);
    site_.reset_counters();
    run_leetcode_sync(conn, lc);
    EXPECT_EQ(site_.submission_pages_served(), 2);

    // A full sync reads everything; a regular one over a long unseen history stops at 15.
    site_.reset_counters();
    run_leetcode_sync(conn, lc, true);
    EXPECT_EQ(site_.submission_pages_served(), 4);
    conn.execute("DELETE FROM submissions");
    conn.commit();
    site_.set_submissions(history(400, NOW_S - 60));  // twenty pages
    site_.reset_counters();
    run_leetcode_sync(conn, lc);
    EXPECT_EQ(site_.submission_pages_served(), 15);
}

TEST_F(LeetCodeSyncTest, AnExpiredSessionAListThatFailsOrASiteThatIsDownSavesOnlyTheLog) {
    auto lc = signed_in_provider();
    site_.revoke_sessions();
    auto conn = data_.connect();
    LeetCodeRunSummary run = run_leetcode_sync(conn, lc);
    EXPECT_EQ(run.status, "error");
    EXPECT_EQ(run.errors, std::vector<std::string>{LEETCODE_SESSION_EXPIRED});
    EXPECT_EQ(db::get_setting(conn, "leetcode_connected"), "0");
    EXPECT_EQ(count_rows(conn, "progress"), 0);
    EXPECT_EQ(conn.scalar("SELECT error FROM sync_log ORDER BY id DESC LIMIT 1").as_text(), LEETCODE_SESSION_EXPIRED);

    // An unreadable problem list: the error, no matches, nothing stored.
    site_.set_login_allowed(true);
    lc = signed_in_provider();
    site_.set_problem_list_fails(true);
    site_.set_submissions(history(3, NOW_S - 60));
    run = run_leetcode_sync(conn, lc);
    EXPECT_EQ(run.status, "error");
    EXPECT_EQ(run.errors, std::vector<std::string>{LEETCODE_LIST_UNREADABLE});
    EXPECT_EQ(run.matched_problems, 0);
    EXPECT_EQ(count_rows(conn, "submissions"), 0);

    // A site that cannot be reached is said in words, not in the browser's codes.
    site_.go_down();
    const std::string refused =
        "LeetCode could not be reached: connection refused. Check your connection and try again.";
    try {
        run_leetcode_sync(conn, lc);
        ADD_FAILURE() << "a site that is down synced";
    } catch (const SiteUnreachable& e) {
        EXPECT_EQ(e.what(), refused);
    }
    EXPECT_EQ(conn.scalar("SELECT status FROM sync_log ORDER BY id DESC LIMIT 1").as_text(), "error");
    EXPECT_EQ(conn.scalar("SELECT error FROM sync_log ORDER BY id DESC LIMIT 1").as_text(), refused);
    EXPECT_EQ(count_rows(conn, "submissions"), 0);
}

TEST_F(LeetCodeSyncTest, SwitchingFromNeetCodeKeepsEachAccountsData) {
    auto conn = data_.connect();
    // A NeetCode account's data is live.
    db::set_setting(conn, "data_account_key", "neetcode:sample_user");
    db::set_setting(conn, "github_repo_url", "https://github.com/sample/neetcode-submissions");
    const int64_t id = conn.scalar("SELECT id FROM problems WHERE slug = 'trapping-rain-water'").as_int();
    add_progress(conn, id, true, "2026-05-01T10:00:00+00:00", "2026-05-01T10:00:00+00:00");
    add_submission(conn, id, "gh:abc", "2026-05-01T10:00:00+00:00", "accepted", "neetcode_github_repo");
    conn.commit();

    site_.set_submissions(history(2, NOW_S - 600));
    auto lc = signed_in_provider();
    LeetCodeRunSummary run = run_leetcode_sync(conn, lc);
    EXPECT_EQ(run.status, "ok");
    EXPECT_EQ(db::get_setting(conn, "data_account_key"), "leetcode:lc_user");
    EXPECT_EQ(db::get_setting(conn, "github_repo_url"), "");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions WHERE source NOT LIKE 'leetcode%'").as_int(), 0);
    EXPECT_TRUE(fs::exists(data_.path() / "accounts" / "neetcode__sample_user.json"));
    // The run's own log row survived the switch and was closed.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM sync_log WHERE status = 'running'").as_int(), 0);
    EXPECT_EQ(count_rows(conn, "sync_log"), 1);
}

}  // namespace
