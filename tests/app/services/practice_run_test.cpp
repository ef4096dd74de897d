// The practice-site sequences with the real providers and Chromium against the fixture
// sites: a connect makes its site the one connected site, runs the first sync, logs it
// and queues the upload; a LeetCode sync on an empty catalog builds it with NeetCode and
// still leaves LeetCode the only connected site.
#include "app/services/practice_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/config.h"
#include "app/db.h"
#include "app/services/cloud/sync_state.h"
#include "app/services/cloud/token.h"
#include "support/browser_processes.h"
#include "support/practice_sites.h"
#include "support/sync_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::services;
using namespace drillwise::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class PracticeRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<FixtureRow> rows;
        for (int i = 0; i < 4; ++i)
            rows.push_back({"problem-" + std::to_string(i), "Problem " + std::to_string(i), "Easy", i < 2});
        neetcode_site_.set_list("neetcode150", {{"Arrays & Hashing  2 / 4", rows, true}});
        neetcode_site_.set_user(neetcode_user("Sample User", "sample@example.com"));
        leetcode_site_.set_problems({{"problem-1", "Problem 1", "ac", 1}, {"problem-3", "Problem 3", "ac", 1}});
        leetcode_site_.set_submissions({{7, "problem-3", "Accepted", 1'780'000'000, "python3"}});
        // Signed in to the account service: a queued upload shows as staged rows.
        cloud::store_token("tok");
        cloud::set_json_state(conn, "account", {{"id", "u1"}});
        conn.commit();
    }
    void TearDown() override { EXPECT_TRUE(zombie_children().empty()); }

    std::string setting(const std::string& key) { return db::get_setting(conn, key); }
    int64_t staged() { return conn.scalar("SELECT count(*) FROM cloud_sync_outbox").as_int(); }
    // Status and summary of the newest sync log row, and how many rows there are.
    std::string last_log(const char* column) {
        return conn.scalar(std::string("SELECT ") + column + " FROM sync_log ORDER BY id DESC LIMIT 1").text_or_empty();
    }

    TempDataDir dir;
    NeetCodeSite neetcode_site_;
    LeetCodeSite leetcode_site_;
    SiteConfig sites_{neetcode_site_.origin(), leetcode_site_.origin(), "http://127.0.0.1:9"};
    db::Connection conn = dir.connect();
    providers::NeetCodeProvider neetcode_{config::config().BROWSER_PROFILE_DIR, config::config().DISCOVERY_DIR,
                                          fast_neetcode_waits()};
    providers::LeetCodeProvider leetcode_{config::config().LEETCODE_PROFILE_DIR, {100ms, 100ms}};
    PracticeProviders providers_{neetcode_, leetcode_};
};

TEST_F(PracticeRunTest, ConnectingASiteSwitchesFlagsRunsTheFirstSyncLogsAndQueues) {
    neetcode_site_.set_signed_in(true);
    SiteConnectResult nc = connect_site(conn, providers_, PracticeSite::neetcode);
    ASSERT_EQ(nc.outcome, SiteConnectResult::Outcome::synced) << nc.failure;
    EXPECT_EQ(nc.run.summary.problems_seen, 4);
    EXPECT_EQ(setting("neetcode_connected"), "1");
    EXPECT_EQ(setting("neetcode_username"), "Sample User");
    EXPECT_EQ(setting("data_account_key"), "neetcode:sample_user");
    EXPECT_EQ(last_log("status"), "ok");
    EXPECT_EQ(count_rows(conn, "sync_log"), 1);
    EXPECT_GT(staged(), 0) << "the first sync's data is queued for the account";

    // LeetCode next: NeetCode's session and flags go; the LeetCode run logs through the
    // shared log (a "running" row opened, closed "ok" with its source).
    conn.execute("DELETE FROM cloud_sync_outbox");
    conn.commit();
    leetcode_site_.set_login_allowed(true, "lc_user");
    SiteConnectResult lc = connect_site(conn, providers_, PracticeSite::leetcode);
    ASSERT_EQ(lc.outcome, SiteConnectResult::Outcome::synced) << lc.failure;
    EXPECT_EQ(lc.run.matched_problems, 2);
    EXPECT_EQ(setting("neetcode_connected"), "0");
    EXPECT_EQ(setting("neetcode_username"), "");
    EXPECT_EQ(setting("leetcode_connected"), "1");
    EXPECT_EQ(setting("leetcode_username"), "lc_user");
    EXPECT_EQ(setting("data_account_key"), "leetcode:lc_user");
    EXPECT_FALSE(fs::exists(config::config().BROWSER_PROFILE_DIR));
    EXPECT_EQ(last_log("status"), "ok");
    EXPECT_EQ(last_log("summary").rfind("{\"source\": \"leetcode\"", 0), 0u);
    EXPECT_NE(last_log("finished_at"), "");
    EXPECT_GT(staged(), 0);

    // A sync whose site finds nobody signed in is still logged and marks the site not
    // connected; the connect itself reports the site's words.
    leetcode_site_.revoke_sessions();
    PracticeRun expired = run_practice_sync(conn, providers_, PracticeSite::leetcode);
    EXPECT_EQ(expired.status, "error");
    ASSERT_FALSE(expired.errors.empty());
    EXPECT_EQ(last_log("status"), "error");
    EXPECT_EQ(last_log("error"), expired.errors.front());
    EXPECT_EQ(setting("leetcode_connected"), "0");
    EXPECT_EQ(setting("leetcode_username"), "lc_user");  // the account is still theirs
}

TEST_F(PracticeRunTest, ALeetCodeSyncOnAnEmptyCatalogBuildsItAndLeetCodeStaysTheOnlyConnectedSite) {
    // LeetCode connected, NeetCode's browser profile signed in too: the catalog run finds
    // NeetCode's user, which must not leave two sites connected.
    neetcode_site_.set_signed_in(true);
    leetcode_site_.set_login_allowed(true, "lc_user");
    ASSERT_TRUE(leetcode_.connect_interactive(10).connected);
    switch_connected_site(conn, PracticeSite::leetcode, std::string("lc_user"), nullptr);

    PracticeRun run = run_practice_sync(conn, providers_, PracticeSite::leetcode);
    EXPECT_EQ(run.status, "ok");
    EXPECT_EQ(run.matched_problems, 2);
    EXPECT_EQ(count_rows(conn, "problems"), 4);
    EXPECT_EQ(setting("neetcode_connected"), "0");
    EXPECT_EQ(setting("leetcode_connected"), "1");
    EXPECT_EQ(setting("data_account_key"), "leetcode:lc_user");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions WHERE source = 'leetcode'").as_int(), 1);
    EXPECT_GT(staged(), 0);
}

}  // namespace
