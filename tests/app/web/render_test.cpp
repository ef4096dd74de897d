// The common page context every page receives and the template helpers.
#include "app/web/render.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/db.h"
#include "app/services/cloud_exchange.h"
#include "app/web/local_action.h"
#include "support/app_server.h"
#include "support/git_repo.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::web {
namespace {

using namespace drillwise::testing;

httplib::Request _get(const std::string& target) {
    httplib::Request req;
    req.method = "GET";
    req.target = target;
    req.path = target.substr(0, target.find('?'));
    return req;
}

class CommonContext : public ::testing::Test {
  protected:
    TempDataDir dir;
    FixedClock clock{iso("2026-03-10T12:00:00+00:00"), 0};
    db::Connection conn = dir.connect();
};

TEST_F(CommonContext, EveryEntryUnlessThePageSetIt) {
    int64_t a = add_problem(conn, {.slug = "a", .title = "Alpha", .url = "https://x/a"});
    int64_t b = add_problem(conn, {.slug = "b", .title = "Beta"});
    int64_t sub = add_submission(conn, a, "2026-03-10T10:00:00+00:00", "s1");
    add_pending_event(conn, a, {.submission_id = sub, .detected_at = "2026-03-10T11:00:00+00:00"});
    add_pending_event(conn, b, {.kind = "newly_solved", .detected_at = "2026-03-10T11:30:00+00:00"});
    add_pending_event(conn, b, {.detected_at = "2026-03-10T11:40:00+00:00", .resolved = 1});
    conn.commit();
    db::set_setting(conn, "wallpaper", "dream");

    nlohmann::json ctx = {{"known_lists", "mine"}};
    add_common_context(ctx, _get("/reviews?sort=due"), conn);
    EXPECT_EQ(ctx["known_lists"], "mine");  // the page's own entry stays
    EXPECT_EQ(ctx["companion"], false);
    EXPECT_EQ(ctx["ipad"], false);
    EXPECT_EQ(ctx["drillwise_account"]["connected"], false);
    EXPECT_EQ(ctx["local_action_token"], local_action_token());
    EXPECT_EQ(ctx["settings"]["wallpaper"], "dream");
    EXPECT_EQ(ctx["settings"]["max_new_per_day"], "4");
    EXPECT_EQ(ctx["wall"]["light"], "/static/walls/dream-day.webp");
    EXPECT_EQ(ctx["sync_status"]["state"], "off");
    EXPECT_EQ(ctx["request"]["path"], "/reviews");

    const auto& events = ctx["pending_events"];
    ASSERT_EQ(events.size(), 2u);  // unresolved only, newest first
    EXPECT_EQ(events[0]["title"], "Beta");
    EXPECT_TRUE(events[0]["submitted_at"].is_null());
    EXPECT_EQ(events[1]["title"], "Alpha");
    EXPECT_EQ(events[1]["url"], "https://x/a");
    EXPECT_EQ(events[1]["submitted_at"], "2026-03-10T10:00:00+00:00");
    EXPECT_EQ(events[1]["ago"], "1h ago");
    EXPECT_EQ(events[1]["next"], "/reviews?sort=due");  // the prompt form comes back here

    nlohmann::json active;
    for (const auto& link : ctx["nav"])
        if (link["active"] == true) active = link["label"];
    EXPECT_EQ(active, "Reviews");
}

TEST_F(CommonContext, TabletModesNeverRunTheQuickCheck) {
    db::set_setting(conn, "github_repo_url", "file:///nonexistent/drillwise-repo");
    auto tablet = config::config();
    for (bool ipad : {true, false}) {
        auto cfg = tablet;
        cfg.IS_IPAD = ipad;
        cfg.IS_COMPANION = !ipad;
        config::set_config_for_tests(cfg);
        open_page_connection();
        EXPECT_EQ(db::get_setting(conn, "last_quick_check_at"), "") << (ipad ? "ipad" : "companion");
    }
    tablet.IS_IPAD = tablet.IS_COMPANION = false;
    config::set_config_for_tests(tablet);
    nlohmann::json ctx = nlohmann::json::object();
    add_common_context(ctx, _get("/"), conn);
    EXPECT_EQ(db::get_setting(conn, "last_quick_check_at"), "") << "rendering never runs it";
    open_page_connection();
    EXPECT_EQ(db::get_setting(conn, "last_quick_check_at"), "") << "nor does the desktop's page connection";
}

// A fresh solve sits in the repository: the page shows what is stored and writes
// nothing (it once ran git and wrote the prompts); the background thread's check
// records it.
TEST_F(CommonContext, APageOnlyReadsTheBackgroundQuickCheckRecords) {
    add_progress(conn, add_problem(conn, {.slug = "two-sum", .title = "Two Sum"}), {.solved_status = 0});
    conn.commit();
    GitRepo repo(dir.path() / "origin");
    repo.commit("Add: two-sum - submission-1", "2026-03-10T11:59:00+00:00");
    db::set_setting(conn, "github_repo_url", repo.path().string());
    auto written_elsewhere = [&] { return conn.scalar("PRAGMA data_version").as_int(); };
    const int64_t before = written_elsewhere();
    {
        AppServer app;
        for (const char* path : {"/", "/problems", "/settings"}) {
            auto res = app.client()->Get(path);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200) << path;
        }
    }
    EXPECT_EQ(written_elsewhere(), before) << "a GET page wrote";
    EXPECT_EQ(db::get_setting(conn, "last_quick_check_at"), "");

    services::CloudExchange exchange;
    EXPECT_TRUE(exchange.quick_check_once());
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions").as_int(), 1);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM pending_events WHERE resolved = 0").as_int(), 1);
    EXPECT_FALSE(exchange.quick_check_once()) << "the two-minute rule holds";
}

TEST(Strf, FormatsTheValueOnItsOwnClock) {
    EXPECT_EQ(strf("%B %Y", "2026-03-01"), "March 2026");
    EXPECT_EQ(strf("%A, %B %-d", "2026-03-02T23:30:00-05:00"), "Monday, March 2");
    EXPECT_EQ(strf("%Y-%m-%d %H:%M", "2026-12-31T07:05:00+00:00"), "2026-12-31 07:05");
    EXPECT_EQ(strf("%j", "2026-02-01"), "032");
    EXPECT_EQ(strf("%B", ""), "");
    EXPECT_THROW(strf("%B", "March"), BadTimestamp);
}

TEST(LocalActionToken, UrlSafeAndComparedWhole) {
    const std::string& t = local_action_token();
    ASSERT_EQ(t.size(), 43u);
    for (char c : t) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
    EXPECT_EQ(&local_action_token(), &t);  // one token for the life of the process
    EXPECT_TRUE(local_action_token_matches(t));
    EXPECT_FALSE(local_action_token_matches(""));
    EXPECT_FALSE(local_action_token_matches(t.substr(0, 42)));
    std::string flipped = t;
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(local_action_token_matches(flipped));
}

}  // namespace
}  // namespace drillwise::web
