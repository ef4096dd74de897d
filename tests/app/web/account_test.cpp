// The cloud account endpoints over HTTP: what each answers signed out, signed in, and
// with the account service gone; and that the local wipe signs out first.
#include "app/web/account.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <sstream>

#include "app/db.h"
#include "app/services/cloud/fake_account_service.h"
#include "app/services/cloud/sync_state.h"
#include "app/services/cloud/token.h"
#include "app/services/cloud_auth.h"
#include "app/web/local_action.h"
#include "support/app_server.h"
#include "support/test_env.h"

namespace drillwise::web {
namespace {

using namespace drillwise::testing;
using nlohmann::json;

// Runs the app's account routes against a fake account service, with a second view of the state
// through conn. Members are built in declared order and destroyed in reverse, so the data
// directory exists before conn opens in it, and the client goes before the app that made it. Tests
// move between states by calling sign_in() and unplug_service(), then compare the HTTP answer with
// what conn reads.
class AccountRoutes : public ::testing::Test {
  protected:
    TempDataDir dir;
    FakeAccountService service;
    db::Connection conn = dir.connect();
    AppServer app;
    std::unique_ptr<httplib::Client> cli = app.client();

    void SetUp() override {
        // The answer carries no lifetime for the code, so the expires_in of 900 that the connect
        // test expects is supplied by the app, while the interval of 2 is passed through.
        service.post("/api/auth/device/code", [](const httplib::Request&, httplib::Response& res) {
            FakeAccountService::answer(res, 200,
                                       R"({"device_code":"d","user_code":"U","verification_uri_complete":)"
                                       R"("https://sync.example/device?user_code=U","interval":2})");
        });
    }
    // A stored session, as a finished sign-in leaves it.
    void sign_in() {
        // The wipe test looks for this value again, as "Bearer tok" in the sign-out request.
        services::cloud::store_token("tok");
        services::cloud::set_json_state(conn, "account", {{"id", "u1"}, {"name", "alice"}});
        // Until the commit, the account state would be visible to this connection alone.
        conn.commit();
    }
    // The service goes away; its address (and with it the token's entry) stays.
    void unplug_service() { service.stop(); }
    httplib::Result post_json(const char* path, const std::string& body) {
        return cli->Post(path, body, "application/json");
    }
};

TEST_F(AccountRoutes, ConnectLowerCasesTheProviderAndRefusesOthers) {
    auto ok = post_json("/drillwise/connect", R"({"provider":"GitHub","return_to":null})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200) << ok->body;
    // The provider is sent as "GitHub" and comes back lower-cased, added with & because the
    // service's address already has a query (user_code=U).
    EXPECT_EQ(json::parse(ok->body),
              (json{{"authorization_url", "https://sync.example/device?user_code=U&provider=github"},
                    {"interval", 2},
                    {"user_code", "U"},
                    {"expires_in", 900}}));

    // An unknown provider, an empty body and an object with no provider all get the same 400; the
    // JSON array below is well formed but not an object, and gets 422 instead.
    for (const char* body : {R"({"provider":"gitlab"})", "", "{}"}) {
        auto refused = post_json("/drillwise/connect", body);
        EXPECT_EQ(refused->status, 400) << body;
        EXPECT_EQ(json::parse(refused->body), (json{{"error", "Unsupported sign-in provider."}})) << body;
    }
    EXPECT_EQ(post_json("/drillwise/connect", "[1]")->status, 422);
    unplug_service();
    auto unreachable = post_json("/drillwise/connect", R"({"provider":"github"})");
    EXPECT_EQ(unreachable->status, 400);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left free.
    EXPECT_EQ(json::parse(unreachable->body)["error"].get<std::string>().rfind("Could not reach", 0), 0u);
}

TEST_F(AccountRoutes, PollIsIdleWithoutASignInAndConnectedWithoutAskingOnceSignedIn) {
    auto idle = cli->Post("/drillwise/poll");
    EXPECT_EQ(idle->status, 200);
    EXPECT_EQ(idle->body, R"({"status":"idle"})");

    sign_in();
    // Counted after sign_in() and compared after the poll: an equal count shows that the poll was
    // answered from stored state, with no request to the service.
    const size_t asked = service.seen().size();
    auto connected = cli->Post("/drillwise/poll");
    EXPECT_EQ(connected->status, 200);
    // Compared as text, so the order of the keys is pinned too. The sync field is null because no
    // exchange has run yet.
    EXPECT_EQ(connected->body, R"({"status":"connected","account":{"id":"u1","name":"alice"},"sync":null})");
    EXPECT_EQ(service.seen().size(), asked);

    // Cancelling is accepted even though this test never started a sign-in.
    EXPECT_EQ(cli->Post("/drillwise/cancel")->body, R"({"ok":true})");
}

TEST_F(AccountRoutes, PollReportsAnUnreachableServiceAsAnError) {
    // Connecting while the service still answers leaves a sign-in pending. Without it the poll
    // would say idle, as in the test before, and never reach the network error.
    post_json("/drillwise/connect", R"({"provider":"github"})");
    unplug_service();
    auto res = cli->Post("/drillwise/poll");
    EXPECT_EQ(res->status, 400);
    json body = json::parse(res->body);
    EXPECT_EQ(body["status"], "error");
    EXPECT_EQ(body["error"].get<std::string>().rfind("Could not reach the Drillwise account service: ", 0), 0u);
    EXPECT_TRUE(services::auth_status(conn).pending);  // only a definite refusal ends it
}

TEST_F(AccountRoutes, SyncNowAndTheSettingsSyncSaySignInFirst) {
    auto refused = cli->Post("/drillwise/sync-now");
    EXPECT_EQ(refused->status, 409);
    EXPECT_EQ(refused->body,
              R"({"ok":false,"connected":false,"error":"Sign in to a Drillwise account before syncing."})");
    // The refusal comes before anything is queued, so a signed-out attempt leaves no event behind
    // for a later account.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM cloud_sync_outbox").as_int(), 0);

    auto form = cli->Post("/drillwise/sync");
    // The form route reports through a redirect and its query string, where the JSON route above
    // uses a status code and body.
    EXPECT_EQ(form->status, 303);
    EXPECT_EQ(form->get_header_value("Location"), "/settings?error=Sign+in+to+a+Drillwise+account+first.");
}

TEST_F(AccountRoutes, WithTheServiceGoneSyncsFailAndSignOutStillSignsOut) {
    sign_in();
    // The order matters: the session is stored first, so these calls get past the sign-in check
    // and fail on the network instead.
    unplug_service();
    auto form = cli->Post("/drillwise/sync");
    EXPECT_EQ(form->get_header_value("Location").rfind("/settings?error=Could+not+reach+the+Drillwise+account+service:+", 0),
              0u)
        << form->get_header_value("Location");
    auto json_sync = cli->Post("/drillwise/sync-now");
    EXPECT_EQ(json_sync->status, 502);
    EXPECT_EQ(json::parse(json_sync->body)["ok"], false);
    // The failure is kept in the stored status, not just returned; the sign-out below has to clear
    // it again.
    EXPECT_TRUE(services::auth_status(conn).last_sync_error);
    // The header says the account is not in step, and a page can look again until it is.
    auto page = cli->Get("/settings", {{"Accept", "text/html"}});
    EXPECT_NE(page->body.find("Account: not in step"), std::string::npos);
    auto status_now = cli->Get("/drillwise/status");
    ASSERT_EQ(status_now->status, 200);
    EXPECT_EQ(json::parse(status_now->body)["pill"], (json{{"state", "err"}, {"label", "Account: not in step"}}));
    // The window coming to the front only asks for an exchange; it never waits for one.
    auto focused = cli->Post("/drillwise/focus");
    EXPECT_EQ(focused->status, 200);

    auto out = cli->Post("/drillwise/disconnect");
    EXPECT_EQ(out->status, 303);
    EXPECT_EQ(out->get_header_value("Location"),
              "/settings?message=Signed+out+of+Drillwise.+Your+local+data+is+still+on+this+device.");
    auto status = services::auth_status(conn);
    // Signing out must not depend on reaching the service: the connection, the last error and the
    // token are all gone locally although the service is still down.
    EXPECT_FALSE(status.connected);
    EXPECT_FALSE(status.last_sync_error);
    EXPECT_FALSE(services::cloud::stored_token(conn));
}

TEST_F(AccountRoutes, SyncNowAnswersTheCountsOfTheExchange) {
    // The stub accepts as many events as the request holds, so the uploaded count follows what the
    // app really sent.
    service.post("/v1/sync/push", [](const httplib::Request& req, httplib::Response& res) {
        FakeAccountService::answer(res, 200,
                                   json{{"accepted", json::parse(req.body)["events"].size()}, {"duplicate", 0}}.dump());
    });
    // An empty page with has_more false gives the pull nothing to fetch or apply, hence the two
    // zeros in the answer.
    service.get("/v1/sync/pull", [](const httplib::Request&, httplib::Response& res) {
        FakeAccountService::answer(res, 200, R"({"events":[],"cursor":0,"has_more":false})");
    });
    sign_in();
    db::set_setting(conn, "deadline", "2027-03-01");  // the one setting chosen here travels
    auto res = cli->Post("/drillwise/sync-now");
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":true,"connected":true,"queued":1,"uploaded":1,"downloaded":0,"applied":0})");
    auto form = cli->Post("/drillwise/sync");
    // The deadline went up in the first exchange and nothing has changed since, so the second
    // uploads 0; a 1 here would mean that the same event was sent twice.
    EXPECT_EQ(form->get_header_value("Location"), "/settings?message=Account+synced:+0+uploaded,+0+changes+received.");

    // The settings page shows the account, its last sync and the two actions.
    auto page = cli->Get("/settings");
    ASSERT_EQ(page->status, 200);
    // The counts shown are those of the second exchange, the form's, not the first one's single
    // upload.
    for (const char* shown : {"alice", "action=\"/drillwise/sync\"", "action=\"/drillwise/disconnect\"",
                              "0 uploaded, 0 received"})
        EXPECT_NE(page->body.find(shown), std::string::npos) << shown;
}

TEST_F(AccountRoutes, TheLocalWipeSignsOutFirst) {
    sign_in();
    // Gives the sign-out a successful answer; the request itself is checked below through seen_at.
    service.post("/api/auth/sign-out", [](const httplib::Request&, httplib::Response& res) {
        FakeAccountService::answer(res, 200, R"({"signed_out":true})");
    });
    // The request carries both the typed confirmation and the local action token.
    auto res = cli->Post("/settings/local-cache/delete",
                         httplib::Params{{"confirm", "DELETE"}, {"token", local_action_token()}});
    EXPECT_EQ(res->status, 303);
    ASSERT_EQ(service.seen_at("/api/auth/sign-out").size(), 1u);
    // The header proves the order: the token was still held when the sign-out was sent, and is
    // gone only afterwards. Wiping first would leave nothing to authenticate with.
    EXPECT_EQ(service.seen_at("/api/auth/sign-out")[0].headers.find("Authorization")->second, "Bearer tok");
    EXPECT_FALSE(services::cloud::stored_token(conn));
    EXPECT_FALSE(services::auth_status(conn).connected);
}

}  // namespace
}  // namespace drillwise::web
