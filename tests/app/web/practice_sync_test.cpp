// The practice-site endpoints through HTTP, with the real providers and Chromium against
// the fixture sites: connecting NeetCode (first sync included), running, watching and
// stopping a sync while other pages keep answering, a site that is down or goes away and a
// stop while its list page is read, switching to LeetCode, disconnecting, the onboarding
// stages and the old address.
#include "app/web/practice_sync.h"
#include "app/web/onboarding_page.h"
#include "app/web/history_read.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "app/config.h"
#include "app/db.h"
#include "app/services/sync_progress.h"
#include "support/app_server.h"
#include "support/browser_processes.h"
#include "support/practice_sites.h"
#include "support/sync_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::testing;
using namespace drillwise::web;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string _decoded(const httplib::Result& res) {
    return httplib::detail::decode_url(res->get_header_value("Location"), true);
}

class PracticeSyncRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        init_practice_providers(fast_neetcode_waits(), {100ms, 100ms});
        std::vector<FixtureRow> rows;
        for (int i = 0; i < 6; ++i)
            rows.push_back({"problem-" + std::to_string(i), "Problem " + std::to_string(i), "Easy", i < 4});
        neetcode_.set_list("neetcode150", {{"Arrays & Hashing  4 / 6", rows, true}});
        neetcode_.set_user(neetcode_user("Sample User", "sample@example.com"));
        for (int i = 0; i < 4; ++i)
            neetcode_.set_tab("problem-" + std::to_string(i), {{"Accepted", "3/" + std::to_string(i + 1) + "/2026", "python"}});
        leetcode_.set_problems({{"problem-1", "Problem 1", "ac", 1}, {"problem-5", "Problem 5", "ac", 1}});
        leetcode_.set_submissions({{7, "problem-5", "Accepted", 1'780'000'000, "python3"}});
    }
    void TearDown() override { EXPECT_TRUE(zombie_children().empty()); }

    std::string setting(const std::string& key) { return db::get_setting(conn, key); }

    TempDataDir dir;
    NeetCodeSite neetcode_;
    LeetCodeSite leetcode_;
    SiteConfig sites_{neetcode_.origin(), leetcode_.origin(), "http://127.0.0.1:9"};
    db::Connection conn = dir.connect();
    AppServer app;
    std::unique_ptr<httplib::Client> cli = [this] {
        auto c = app.client();
        c->set_read_timeout(120, 0);
        return c;
    }();
};

TEST_F(PracticeSyncRoutes, ConnectNeetCodeRunsTheFirstSyncThenSyncsAndStops) {
    neetcode_.set_signed_in(true);
    auto res = cli->Post("/sync/connect", httplib::Params{{"return_to", "onboarding"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    // (The test client hands over the Location decoded; _onboarding_url's encoding is
    // checked on its own below.)
    EXPECT_EQ(res->get_header_value("Location"),
              "/onboarding?message=NeetCode connected and synced: 6 problems, 4 solved.&practice=connected");
    EXPECT_EQ(setting("neetcode_connected"), "1");
    EXPECT_EQ(setting("neetcode_username"), "Sample User");
    EXPECT_EQ(setting("data_account_key"), "neetcode:sample_user");
    EXPECT_EQ(count_rows(conn, "problems"), 6);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM progress WHERE solved_status = 1").as_int(), 4);
    EXPECT_EQ(conn.scalar("SELECT status FROM sync_log ORDER BY id DESC LIMIT 1").as_text(), "ok");
    // The first sync knew no problem beforehand, so it read no Submissions tab.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions").as_int(), 0);

    // The onboarding page after it: complete on this device. Its four cards rest on
    // estimated dates, so the page offers the full read with its time and waits.
    auto page = cli->Get("/onboarding?practice=connected");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("data-stage=\"complete_local\""), std::string::npos);
    EXPECT_NE(page->body.find("Read all 4 solved problems&apos; dates now: under a minute"), std::string::npos)
        << page->body;
    EXPECT_EQ(page->body.find("data-auto-open-today"), std::string::npos);
    EXPECT_EQ(setting(ONBOARDING_STATE), "finished");

    // A full import in the background (a slow site, so the stop comes in time); while it runs the pages answer, its progress is
    // visible, a second run is refused, and the stop request ends the histories early.
    neetcode_.set_tab_delay(700ms);
    auto running = std::async(std::launch::async, [&] {
        auto c = app.client();
        c->set_read_timeout(120, 0);
        return c->Post("/sync/run", httplib::Params{{"full", "1"}});
    });
    json progress;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto p = cli->Get("/sync/progress");
        ASSERT_TRUE(p);
        progress = json::parse(p->body);
        if (progress["phase"] == "Fetching submission history\u2026") break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(progress["active"], true);
    EXPECT_EQ(progress["label"], "NeetCode sync");
    EXPECT_EQ(progress["total"], 6);  // a full import reads every problem's history
    for (const char* path : {"/", "/settings", "/problems", "/progress"}) {
        auto start = std::chrono::steady_clock::now();
        auto r = cli->Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << path;
    }
    auto refused = cli->Post("/sync/run");
    ASSERT_TRUE(refused);
    EXPECT_EQ(_decoded(refused), "/settings?error=A sync is already running.");
    auto cancel = cli->Post("/sync/cancel");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(json::parse(cancel->body), json::parse(R"({"cancelling": true})"));

    auto finished = running.get();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, 303);
    // The provider stopped its history loop by itself and the run saved what it had.
    EXPECT_EQ(_decoded(finished).rfind(
                  "/settings?message=Sync stopped. Kept what was read: 6 problems, 4 solved, 0 newly solved, ", 0),
              0u)
        << _decoded(finished);
    EXPECT_NE(conn.scalar("SELECT summary FROM sync_log ORDER BY id DESC LIMIT 1").as_text().find("problems_seen"),
              std::string::npos);
    auto idle = json::parse(cli->Get("/sync/progress")->body);
    EXPECT_EQ(idle["active"], false);
    EXPECT_EQ(idle["cancelling"], false);
    EXPECT_EQ(json::parse(cli->Post("/sync/cancel")->body)["cancelling"], false);

    // Switching to LeetCode: NeetCode's session and flags go, LeetCode's data comes in.
    leetcode_.set_login_allowed(true, "lc_user");
    auto lc = cli->Post("/leetcode/connect");
    ASSERT_TRUE(lc);
    EXPECT_EQ(_decoded(lc), "/?message=LeetCode connected and synced: 2 problems matched, 2 newly solved.");
    EXPECT_EQ(setting("neetcode_connected"), "0");
    EXPECT_EQ(setting("neetcode_username"), "");
    EXPECT_EQ(setting("leetcode_connected"), "1");
    EXPECT_EQ(setting("data_account_key"), "leetcode:lc_user");
    EXPECT_FALSE(fs::exists(dir.path() / "browser_profile"));
    EXPECT_TRUE(fs::exists(dir.path() / "accounts" / "neetcode__sample_user.json"));
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions WHERE source = 'leetcode'").as_int(), 1);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions WHERE source != 'leetcode'").as_int(), 0);

    auto lc_run = cli->Post("/leetcode/run");
    ASSERT_TRUE(lc_run);
    EXPECT_EQ(_decoded(lc_run), "/settings?message=LeetCode: 2 problems matched, 0 newly solved, 1 submission records.");

    auto off = cli->Post("/leetcode/disconnect");
    EXPECT_EQ(_decoded(off), "/settings?message=LeetCode disconnected. Local browser session removed.");
    EXPECT_EQ(setting("leetcode_connected"), "0");
    EXPECT_FALSE(fs::exists(dir.path() / "browser_profile_leetcode"));
    EXPECT_EQ(setting("data_account_key"), "leetcode:lc_user");  // the data stays live
}

TEST_F(PracticeSyncRoutes, FailingSitesAndStopsAreToldInWordsAndLoseNoHistory) {
    neetcode_.set_signed_in(true);
    // Four solved problems whose histories were never read, and one read yesterday that
    // still has no solve date.
    for (int i = 0; i < 5; ++i)
        add_progress(conn,
                     add_problem(conn, "problem-" + std::to_string(i), "{\"neetcode150\": " + std::to_string(i) + "}"),
                     true);
    conn.execute(
        "UPDATE progress SET history_synced_at = strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-1 day') "
        "WHERE problem_id = (SELECT id FROM problems WHERE slug = 'problem-4')");
    db::set_setting(conn, "backfill_per_sync", "4");
    conn.commit();
    auto log_row = [&] { return *conn.query_one("SELECT status, error FROM sync_log ORDER BY id DESC LIMIT 1"); };
    auto unread = [&] {
        return conn.scalar("SELECT count(*) FROM progress WHERE solved_status = 1 AND history_synced_at IS NULL")
            .as_int();
    };
    auto run_in_background = [&] {
        return std::async(std::launch::async, [&] {
            auto c = app.client();
            c->set_read_timeout(120, 0);
            return c->Post("/sync/run");
        });
    };
    auto until = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        return done();
    };

    // Down from the start: said in words, not in the browser's codes; nothing is saved.
    neetcode_.go_down();
    const std::string refused =
        "NeetCode could not be reached: connection refused. Check your connection and try again.";
    EXPECT_EQ(_decoded(cli->Post("/sync/run")), "/settings?error=" + refused);
    EXPECT_EQ(log_row()["status"].as_text(), "error");
    EXPECT_EQ(log_row()["error"].as_text(), refused);
    EXPECT_EQ(count_rows(conn, "problems"), 5);
    neetcode_.come_back();

    // Gone right after its list page was read: the list is saved, no history counts as
    // read, and the run says how many were not and why.
    neetcode_.hold_list_data(true);
    auto running = run_in_background();
    ASSERT_TRUE(until([&] { return neetcode_.list_data_held() > 0; }));
    neetcode_.hold_list_data(false);
    neetcode_.go_down();
    const std::string unread_histories =
        "Could not read the submission history of 4 problems: NeetCode could not be reached (connection refused). "
        "They will be read first at the next sync.";
    EXPECT_EQ(_decoded(running.get()), "/settings?error=" + unread_histories);
    EXPECT_EQ(log_row()["status"].as_text(), "partial");
    EXPECT_EQ(log_row()["error"].as_text(), unread_histories);
    EXPECT_EQ(count_rows(conn, "problems"), 6);
    EXPECT_EQ(unread(), 4);

    // Back again: the next sync reads those four, before the one read yesterday.
    neetcode_.come_back();
    const std::string synced = _decoded(cli->Post("/sync/run"));
    EXPECT_EQ(synced.rfind("/settings?message=Synced 6 problems, 4 solved, 0 newly solved, 4 submission records.", 0),
              0u)
        << synced;
    EXPECT_EQ(neetcode_.problem_pages(),
              (std::vector<std::string>{"problem-0", "problem-1", "problem-2", "problem-3"}));
    EXPECT_EQ(log_row()["status"].as_text(), "ok");
    EXPECT_EQ(unread(), 0);

    // A stop while the list page is read ends the run at once, before the page has its rows.
    neetcode_.hold_list_data(true);
    running = run_in_background();
    ASSERT_TRUE(until([&] { return neetcode_.list_data_held() > 0; }));
    EXPECT_EQ(json::parse(cli->Post("/sync/cancel")->body)["cancelling"], true);
    const bool ended = running.wait_for(30s) == std::future_status::ready;
    neetcode_.hold_list_data(false);
    ASSERT_TRUE(ended) << "the stop waited for the list page";
    EXPECT_EQ(_decoded(running.get()), "/settings?message=Sync stopped. Nothing was saved.");
    EXPECT_EQ(log_row()["status"].as_text(), "cancelled");

    // A long message reaches the page whole.
    const std::string key(240, 'x');
    db::set_setting(conn, "target_list", key);
    conn.commit();
    EXPECT_EQ(_decoded(cli->Post("/sync/run")), "/settings?error=Unknown list '" + key + "' \u2014 skipped.");
}

TEST_F(PracticeSyncRoutes, AConnectWhoseFirstSyncFindsNobodySaysSo) {
    // Signed in for the sign-in window, signed out again before the sync reads the site.
    neetcode_.set_signed_in(true);
    std::atomic<bool> stop{false};
    std::thread flip([&] {
        while (!stop) {
            if (services::sync_progress().snapshot().active) {
                neetcode_.set_signed_in(false);
                return;
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    auto res = cli->Post("/sync/connect");
    stop = true;
    flip.join();
    ASSERT_TRUE(res);
    EXPECT_EQ(_decoded(res), std::string("/settings?error=NeetCode connected, but the first sync could not finish: ") +
                                 "Not signed in to NeetCode in the local browser profile. Solved-status data would be "
                                 "empty \u2014 connect first.#practice-account");
    EXPECT_EQ(setting("neetcode_connected"), "0");  // the sync saw nobody

    auto off = cli->Post("/sync/disconnect");
    EXPECT_EQ(_decoded(off), "/settings?message=Disconnected. Local browser session removed.");
    EXPECT_FALSE(fs::exists(dir.path() / "browser_profile"));
}

TEST_F(PracticeSyncRoutes, RefusalsProgressAndOldAddress) {
    services::sync_progress().begin("NeetCode sync");
    auto refused = cli->Post("/leetcode/run");
    // The full read offered at the end of the journey answers on Today.
    auto from_journey = cli->Post("/sync/run", httplib::Params{{"full", "1"}, {"return_to", "onboarding"}});
    services::sync_progress().end();
    EXPECT_EQ(_decoded(from_journey), "/?error=A sync is already running.");
    EXPECT_EQ(_decoded(refused), "/settings?error=A sync is already running.");
    EXPECT_EQ(count_rows(conn, "sync_log"), 0);

    auto p = json::parse(cli->Get("/sync/progress")->body);
    EXPECT_EQ(p.size(), 7u);
    for (const char* key : {"active", "label", "phase", "detail", "current", "total", "cancelling"})
        EXPECT_TRUE(p.contains(key)) << key;

    auto old = cli->Get("/sync?message=a%20b%26c&error=x");
    EXPECT_EQ(old->status, 308);
    // Form-encoded (a blank as "+"); the test client hands the Location over decoded.
    EXPECT_EQ(old->get_header_value("Location"), "/settings?message=a+b&c");
    EXPECT_EQ(cli->Get("/sync?error=bad+%23one")->get_header_value("Location"), "/settings?error=bad+#one");
    EXPECT_EQ(cli->Get("/sync")->get_header_value("Location"), "/settings");
}

TEST_F(PracticeSyncRoutes, ConnectWithoutABrowserSaysHowToGetOne) {
    config::Config c = config::config();
    const config::Config previous = c;
    c.BROWSER = (dir.path() / "no-such-browser").string();
    config::set_config_for_tests(c);
    auto neet = cli->Post("/sync/connect");
    auto leet = cli->Post("/leetcode/connect", "return_to=onboarding", "application/x-www-form-urlencoded");
    config::set_config_for_tests(previous);
    ASSERT_TRUE(neet && leet);
    EXPECT_EQ(neet->status, 303);
    EXPECT_EQ(_decoded(neet).rfind("/settings?error=", 0), 0u) << _decoded(neet);
    EXPECT_NE(_decoded(neet).find("no-such-browser"), std::string::npos) << _decoded(neet);
    EXPECT_EQ(leet->status, 303);
    // Back on the step that failed, with the browser layer's whole text.
    const std::string leet_to = _decoded(leet);
    EXPECT_EQ(leet_to.rfind("/onboarding?error=", 0), 0u) << leet_to;
    EXPECT_TRUE(leet_to.ends_with("&step=practice")) << leet_to;
    EXPECT_NE(leet_to.find("no-such-browser"), std::string::npos) << leet_to;
    auto again = cli->Get("/onboarding?error=no%20browser&step=practice");
    ASSERT_TRUE(again);
    EXPECT_NE(again->body.find("data-stage=\"practice\""), std::string::npos);
    EXPECT_NE(setting("neetcode_connected"), "1");
    EXPECT_NE(setting("leetcode_connected"), "1");
}

TEST(OnboardingStage, Rules) {
    struct Case {
        const char *step, *practice;
        bool site, account;
        const char* stage;
    } cases[] = {
        {"account", "", true, true, "account"},  {"practice", "", true, true, "practice"},
        {"ready", "", true, true, "complete"},   {"ready", "", true, false, "complete_local"},
        {"ready", "", false, false, "account"},  {"ready", "", false, true, "practice"},
        {"", "", true, true, "complete"},        {"", "connected", true, false, "complete_local"},
        {"", "", true, false, "account"},        {"", "", false, true, "practice"},
        {"", "connected", false, false, "account"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(onboarding_stage(c.step, c.practice, c.site, c.account), c.stage)
            << c.step << "|" << c.practice << "|" << c.site << c.account;
    // A skipped account step counts as done: the journey resumes past it.
    struct Skipped {
        const char* step;
        bool site;
        const char* stage;
    } skipped[] = {{"", false, "practice"}, {"", true, "complete_local"}, {"account", false, "account"},
                   {"ready", true, "complete_local"}};
    for (const auto& c : skipped)
        EXPECT_EQ(onboarding_stage(c.step, "", c.site, false, true), c.stage) << c.step << "|" << c.site;
    EXPECT_EQ(_onboarding_url(), "/onboarding");
    EXPECT_EQ(_onboarding_url("a b&c#d+e/f", "", true, true),
              "/onboarding?message=a%20b%26c%23d%2Be/f&account=connected&practice=connected");
    EXPECT_EQ(_onboarding_url("", "oops"), "/onboarding?error=oops");
    EXPECT_EQ(_onboarding_url("", "no browser, or", false, false, "practice"),
              "/onboarding?error=no%20browser%2C%20or&step=practice");
}

TEST(HistoryRead, ExpectedTimeFollowsTheCount) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "under a minute"}, {9, "under a minute"}, {10, "about 1 minute"}, {21, "about 2 minutes"},
        {250, "about 25 minutes"}};
    for (auto [problems, want] : cases) EXPECT_EQ(history_read_time(problems), want) << problems;
    EXPECT_EQ(history_read_context({21, 21, 12})["offer"], "Read all 21 solved problems' dates now: about 2 minutes");
    EXPECT_EQ(history_read_context({21, 21, 12})["line"],
              "21 cards rest on estimated dates: no solve date was read for them yet. Each sync reads the real "
              "dates of 12 more.");
    EXPECT_EQ(history_read_context({0, 21, 12})["shown"], false);
}

// A new install: Today sends the user into the journey (the desktop window opens "/" as
// a browser does); the account step can be skipped and then reads "skipped" rather than
// done; leaving the journey lets Today show; the top bar highlights no page meanwhile.
TEST(OnboardingJourney, FoundFromTodayUntilFinishedOrSkipped) {
    TempDataDir dir;
    AppServer app;
    auto cli = app.client();
    db::Connection conn = dir.connect();

    auto today = cli->Get("/");
    ASSERT_TRUE(today);
    EXPECT_EQ(today->status, 303);
    EXPECT_EQ(today->get_header_value("Location"), "/onboarding");

    auto first = cli->Get("/onboarding");
    ASSERT_TRUE(first);
    EXPECT_NE(first->body.find("data-stage=\"account\""), std::string::npos);
    EXPECT_EQ(first->body.find("class=\"active\""), std::string::npos) << "no top-bar entry is the journey";

    auto skip_account = cli->Post("/onboarding/skip", "what=account", "application/x-www-form-urlencoded");
    ASSERT_TRUE(skip_account);
    EXPECT_EQ(skip_account->get_header_value("Location"), "/onboarding?step=practice");
    auto resumed = cli->Get("/onboarding");  // resumes past the skipped step
    ASSERT_TRUE(resumed);
    EXPECT_NE(resumed->body.find("data-stage=\"practice\""), std::string::npos);
    EXPECT_NE(resumed->body.find(">Account skipped</li>"), std::string::npos);
    EXPECT_EQ(resumed->body.find("<li class=\"done\">Account"), std::string::npos);
    EXPECT_EQ(cli->Get("/")->status, 303);  // still pending: nothing was read yet

    auto leave = cli->Post("/onboarding/skip", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->get_header_value("Location"), "/");
    auto shown = cli->Get("/");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 200);
    EXPECT_NE(shown->body.find("href=\"/onboarding?step=practice\">Connect a practice site"), std::string::npos);

    // An install that has problems (an older one, or one synced from Settings) never
    // meets the journey from Today.
    db::set_setting(conn, ONBOARDING_STATE, "");
    conn.execute("INSERT INTO problems (slug, title) VALUES ('two-sum', 'Two Sum')");
    conn.commit();
    EXPECT_EQ(cli->Get("/")->status, 200);
}

}  // namespace
