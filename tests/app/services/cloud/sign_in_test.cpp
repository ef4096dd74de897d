// Sign-in, sign-out, the token's keeping, and what an exchange records when the service
// answers badly, against a scripted stand-in for the account service.
#include "app/services/cloud/sign_in.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/db.h"
#include "app/services/cloud/errors.h"
#include "app/services/cloud/exchange.h"
#include "app/services/cloud/fake_account_service.h"
#include "app/services/cloud/outbox.h"
#include "app/services/cloud/sync_state.h"
#include "app/services/cloud/token.h"
#include "app/services/cloud_auth.h"
#include "support/server_process.h"
#include "support/test_env.h"

namespace drillwise::services::cloud {
namespace {

using namespace drillwise::testing;
using nlohmann::json;

// A file that cannot be opened reads as an empty string, so a check that a token is absent also
// holds when the file is gone.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each case gives the address, the return_to and the expected result. An empty return_to adds
// nothing, and an https one is dropped, while the drillwise address is added percent-encoded. In
// the third case x=1 and x=2 become a single x=2 at the first one's place, gitlab gives way to
// github, and the fragment stays last. In the fourth a bare flag gains an equals sign.
TEST(AuthorizationUrl, KeepsTheQueryAndAddsTheProvider) {
    const std::string shell = "drillwise://account/connected";
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"https://a.example/device?user_code=AB-CD", "", "https://a.example/device?user_code=AB-CD&provider=github"},
        {"https://a.example/device", "https://evil.example", "https://a.example/device?provider=github"},
        {"https://a.example/device?x=1&blank=&x=2&provider=gitlab#top", shell.c_str(),
         "https://a.example/device?x=2&blank=&provider=github&return_to=drillwise%3A%2F%2Faccount%2Fconnected#top"},
        {"https://a.example/d?q=a+b%21&flag", "", "https://a.example/d?q=a+b%21&flag=&provider=github"},
    };
    for (const auto& [url, return_to, expected] : cases)
        EXPECT_EQ(_authorization_url(url, "github", return_to), expected) << url;
}

// Runs the whole path from device code to token, account, upload and download against handlers
// that share this fixture's fields. A test scripts the token answers first and then calls
// poll_auth, which takes one answer per poll.
class SignIn : public ::testing::Test {
  protected:
    TempDataDir dir;
    FakeAccountService service;
    db::Connection conn = dir.connect();
    std::string user_id = "u1";
    std::vector<json> token_answers;  // scripted answers of the token endpoint: {status, body}
    std::vector<json> pushed;         // events the device uploaded
    // Handlers run on the server's threads while the test body runs on its own, so user_id,
    // token_answers and pushed are touched under this lock.
    std::mutex mutex;

    // These are the default answers of a service that works. A test replaces one by registering
    // the same path again.
    void SetUp() override {
        // The answer names neither an interval nor a lifetime, so the 5 and 900 seconds that the
        // sign-in test expects are the defaults of begin_auth.
        service.post("/api/auth/device/code", [](const httplib::Request&, httplib::Response& res) {
            FakeAccountService::answer(res, 200,
                                       R"({"device_code":"dc-1","user_code":"BCDF-GHJK",)"
                                       R"("verification_uri_complete":"http://127.0.0.1/device?user_code=BCDF-GHJK"})");
        });
        service.post("/api/auth/device/token", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // With no scripted answer left the service says the user has not finished yet, so an
            // extra poll stays pending and does not fail.
            json next = token_answers.empty() ? json{{"status", 400}, {"body", {{"error", "authorization_pending"}}}}
                                              : token_answers.front();
            if (!token_answers.empty()) token_answers.erase(token_answers.begin());
            FakeAccountService::answer(res, next["status"], next["body"].dump());
        });
        service.get("/v1/account", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            FakeAccountService::answer(res, 200, json{{"user", {{"id", user_id}, {"name", "alice"}}}}.dump());
        });
        // Takes every event as new. Both counts have to be in the answer, since the client refuses
        // an upload response without `duplicate`.
        service.post("/v1/sync/push", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            json body = json::parse(req.body);
            for (auto& e : body["events"]) pushed.push_back(e);
            FakeAccountService::answer(res, 200, json{{"accepted", body["events"].size()}, {"duplicate", 0}}.dump());
        });
        // Sends no events and gives the caller's own cursor back without has_more, so a download
        // ends after one page and the cursor does not move.
        service.get("/v1/sync/pull", [](const httplib::Request& req, httplib::Response& res) {
            FakeAccountService::answer(
                res, 200, json{{"events", json::array()}, {"cursor", std::stoll(req.get_param_value("after"))}}.dump());
        });
    }

    // Answers are used up in the order they were scripted, one for each request to the token
    // endpoint.
    void script_token(int status, json body) {
        std::lock_guard lock(mutex);
        token_answers.push_back({{"status", status}, {"body", body}});
    }
    // Every value of every table of the database, as one text.
    std::string database_text() {
        // Values that are not text are skipped. The newline after each value keeps two neighbours
        // from joining into a false match.
        std::string all;
        for (const auto& table : db::ALL_TABLES)
            for (const auto& row : conn.query(std::string("SELECT * FROM ") + table))
                for (const auto& v : row.values())
                    if (v.is_text()) all += v.as_text() + "\n";
        return all;
    }
};

// Follows one installation through three sign-ins: the first account, the same account again, then
// another one. The outbox counts near the end depend on the two settings stored along the way.
TEST_F(SignIn, PollsUntilTheUserHasFinishedThenKeepsTheSessionAndExchanges) {
    db::set_setting(conn, "target_list", "blind75");  // chosen here: it travels
    AuthStart start = begin_auth(conn, "github", "drillwise://account/connected");
    EXPECT_EQ(start.interval, 5);
    EXPECT_EQ(start.user_code, "BCDF-GHJK");
    EXPECT_EQ(start.expires_in, 900);
    EXPECT_EQ(start.authorization_url,
              "http://127.0.0.1/device?user_code=BCDF-GHJK&provider=github&return_to=drillwise%3A%2F%2Faccount%2Fconnected");
    // The device code is kept in the database because poll_auth gets nothing but the connection
    // and has to find the sign-in there.
    EXPECT_EQ(*get_json_state(conn, "auth_pending"),
              (json{{"device_code", "dc-1"}, {"user_code", "BCDF-GHJK"}, {"interval", 5}, {"expires_in", 900},
                    {"provider", "github"}}));
    EXPECT_TRUE(auth_status(conn).pending);

    // The service answers 400 to both of the first polls, yet neither is an error: both are
    // reported as pending, and slow_down tells the caller to poll less often.
    script_token(400, {{"error", "authorization_pending"}});
    script_token(400, {{"error", "slow_down"}});
    script_token(200, {{"access_token", "tok-secret-1"}, {"token_type", "Bearer"}});
    EXPECT_EQ(poll_auth(conn), (nlohmann::ordered_json{{"status", "pending"}, {"slow_down", false}}));
    EXPECT_EQ(poll_auth(conn), (nlohmann::ordered_json{{"status", "pending"}, {"slow_down", true}}));
    auto done = poll_auth(conn);
    EXPECT_EQ(done["status"], "connected");
    EXPECT_EQ(done["account"]["id"], "u1");
    // The one event is the target_list setting stored at the start. The exchange runs within the
    // poll that receives the token, so these counts are there without a call to sync_now.
    EXPECT_EQ(done["sync"].dump(), R"({"queued":1,"uploaded":1,"downloaded":0,"applied":0})");
    // The last token request is compared byte for byte: the device code comes from the stored
    // state, and the keys are in sorted order.
    auto sent = service.seen_at("/api/auth/device/token").back();
    EXPECT_EQ(sent.body, R"({"client_id":"drillwise-app","device_code":"dc-1",)"
                         R"("grant_type":"urn:ietf:params:oauth:grant-type:device_code"})");

    AccountStatus status = auth_status(conn);
    EXPECT_TRUE(status.connected);
    EXPECT_FALSE(status.pending);
    EXPECT_EQ(status.pending_uploads, 0);
    ASSERT_TRUE(status.last_sync_summary);
    EXPECT_EQ((*status.last_sync_summary)["uploaded"], 1);
    // The token is in the credential file (the owner's alone), never in the database.
    EXPECT_EQ(database_text().find("tok-secret-1"), std::string::npos);
    EXPECT_NE(slurp(dir.credential_file()).find("tok-secret-1"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(dir.credential_file().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Finishing the sign-in clears the pending state, so one more poll finds nothing to ask about.
    EXPECT_EQ(poll_auth(conn)["status"], "idle");

    // The same account again keeps the tracking; another account starts it afresh.
    db::set_setting(conn, "deadline", "2026-09-01");
    prepare_outbox(conn);
    begin_auth(conn, "github");
    script_token(200, {{"access_token", "tok-secret-2"}});
    poll_auth(conn);
    // The two rows are the target_list event, which stays after its upload, and the deadline event
    // staged just before. Signing in to the same account neither drops them nor stages them again.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM cloud_sync_outbox").as_int(), 2);
    {
        // The account endpoint reads user_id on a server thread, and from here on it reports a
        // different account.
        std::lock_guard lock(mutex);
        user_id = "u2";
    }
    // This adds a second deadline event to the old tracking, so the outbox holds three rows until
    // the new account is seen.
    db::set_setting(conn, "deadline", "2026-10-01");
    prepare_outbox(conn);
    begin_auth(conn, "github");
    script_token(200, {{"access_token", "tok-secret-3"}});
    // For u2 the old rows and versions are dropped and the present settings staged again:
    // target_list and the latest deadline make two events, both at revision 1. Had the tracking
    // been kept, the deadline would stand at revision 2 or higher.
    EXPECT_EQ(poll_auth(conn)["sync"]["queued"], 2);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM cloud_sync_outbox").as_int(), 2);
    EXPECT_EQ(conn.scalar("SELECT max(revision) FROM cloud_sync_versions").as_int(), 1);
    EXPECT_EQ(slurp(dir.credential_file()).find("tok-secret-1"), std::string::npos);
}

// Separates answers that leave the sign-in open from those that end it. With nothing begun,
// poll_auth reports idle and does not raise.
TEST_F(SignIn, ARefusedCodeEndsTheSignInAndATokenlessAnswerDoesNot) {
    EXPECT_EQ(poll_auth(conn)["status"], "idle");
    begin_auth(conn, "github");
    // The body is an empty object with status 200, so the service claims success but gives no
    // token. The poll reports an error and keeps the device code, so a later poll can still
    // finish.
    script_token(200, json::object());
    auto tokenless = poll_auth(conn);
    EXPECT_EQ(tokenless["status"], "error");
    EXPECT_EQ(tokenless["error"], "Sign-in completed without an access token.");
    EXPECT_TRUE(auth_status(conn).pending);

    // expired_token is final: the description becomes the error shown, the pending state is
    // removed, and the next poll is idle.
    script_token(400, {{"error", "expired_token"}, {"error_description", "The sign-in code expired."}});
    auto expired = poll_auth(conn);
    EXPECT_EQ(expired["status"], "error");
    EXPECT_EQ(expired["error"], "The sign-in code expired.");
    EXPECT_EQ(poll_auth(conn)["status"], "idle");

    // Bad requests leave earlier state alone.
    EXPECT_THROW(begin_auth(conn, "gitlab"), CloudSyncError);
    // Replaces the handler from SetUp. The user code is empty and there is no address to open, so
    // begin_auth has to refuse the answer even though its status is 200.
    service.post("/api/auth/device/code", [](const httplib::Request&, httplib::Response& res) {
        FakeAccountService::answer(res, 200, R"({"device_code":"d","user_code":""})");
    });
    try {
        begin_auth(conn, "github");
        ADD_FAILURE();
    } catch (const CloudSyncError& e) {
        EXPECT_STREQ(e.what(), "The account service did not return a valid sign-in request.");
    }
    // A refused answer must not be stored, or later polls would ask about a code the user never
    // saw.
    EXPECT_FALSE(auth_status(conn).pending);
}

// Goes through the failures in the order an exchange meets them: no session, a bad upload answer,
// then a bad download answer. A good exchange in between shows that an earlier failure does not
// block the next one.
TEST_F(SignIn, ExchangeFailuresAreRecordedAndTheNextExchangeFinishes) {
    try {
        sync_now(conn);
        ADD_FAILURE();
    } catch (const CloudSyncError& e) {
        EXPECT_STREQ(e.what(), "Sign in to a Drillwise account first.");
    }
    begin_auth(conn, "github");
    script_token(200, {{"access_token", "tok"}});
    poll_auth(conn);

    // An upload answer without `duplicate`: the batch stays pending, one attempt more.
    service.post("/v1/sync/push", [](const httplib::Request&, httplib::Response& res) {
        FakeAccountService::answer(res, 200, R"({"accepted":1})");
    });
    db::set_setting(conn, "deadline", "2026-09-01");
    try {
        sync_now(conn);
        ADD_FAILURE();
    } catch (const CloudSyncError& e) {
        EXPECT_STREQ(e.what(), "The account service returned an invalid upload response.");
    }
    // The failed event is still pending, so the next exchange sends it again. The error is kept
    // twice, on the row for this event and in the account status for the user.
    auto row = conn.query_one("SELECT status, attempts, last_error FROM cloud_sync_outbox WHERE status = 'pending'");
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)[1].as_int(), 1);
    EXPECT_EQ((*row)[2].as_text(), "The account service returned an invalid upload response.");
    EXPECT_EQ(auth_status(conn).last_sync_error, "The account service returned an invalid upload response.");

    // Pages are read from the stored cursor while more wait; the last cursor is kept.
    service.post("/v1/sync/push", [](const httplib::Request& req, httplib::Response& res) {
        FakeAccountService::answer(res, 200,
                                   json{{"accepted", json::parse(req.body)["events"].size()}, {"duplicate", 0}}.dump());
    });
    // The page from 0 leads to cursor 7 and says more is waiting; any other page leads to 9 and
    // ends the download. has_more comes as the number 1 and as null, so the client must accept
    // values that are not booleans.
    service.get("/v1/sync/pull", [](const httplib::Request& req, httplib::Response& res) {
        const bool first = req.get_param_value("after") == "0";
        FakeAccountService::answer(res, 200, json{{"events", json::array()}, {"cursor", first ? 7 : 9},
                                                  {"has_more", first ? json(1) : json(nullptr)}}.dump());
    });
    // Forgetting the cursor makes the next exchange start from 0, as on an installation that has
    // not downloaded from this account yet.
    conn.execute("DELETE FROM cloud_sync_state WHERE key LIKE 'pull_cursor:%'");
    conn.commit();
    ExchangeCounts counts = sync_now(conn);
    EXPECT_EQ(counts.uploaded, 1);
    // Without a cursor the account's events come first (pages from 0 and 7), before
    // anything is staged; then the usual download from the cursor stored last.
    auto pulls = service.seen_at("/v1/sync/pull");
    // The list also holds pulls from earlier exchanges, so the checks count back from its end. The
    // size is unsigned, and the assertion keeps the subtraction below from wrapping around.
    ASSERT_GE(pulls.size(), 3u);
    EXPECT_EQ(pulls[pulls.size() - 3].target, "/v1/sync/pull?after=0&limit=200");
    EXPECT_EQ(pulls[pulls.size() - 2].target, "/v1/sync/pull?after=7&limit=200");
    EXPECT_EQ(pulls.back().target, "/v1/sync/pull?after=9&limit=200");
    EXPECT_EQ(get_state(conn, _cursor_key("u1", "legacy:pre-accounts")), "9");
    EXPECT_FALSE(auth_status(conn).last_sync_error);
    // The deadline event was sent twice: once with the answer that was refused and once with the
    // one that was accepted. A successful attempt is counted too.
    EXPECT_EQ(conn.scalar("SELECT attempts FROM cloud_sync_outbox ORDER BY created_at DESC LIMIT 1").as_int(), 2);

    // events is an object here where a list is expected. The exchange must raise and record the
    // error, and not treat the page as empty.
    service.get("/v1/sync/pull", [](const httplib::Request&, httplib::Response& res) {
        FakeAccountService::answer(res, 200, R"({"events":{},"cursor":3})");
    });
    EXPECT_THROW(sync_now(conn), CloudSyncError);
    EXPECT_EQ(auth_status(conn).last_sync_error, "The account service returned an invalid download response.");
}

// Signing out must not depend on the network: the local token and account are removed although the
// service can no longer be reached.
TEST_F(SignIn, SignOutEndsTheSessionEvenWhenTheServiceIsGone) {
    begin_auth(conn, "github");
    script_token(200, {{"access_token", "tok"}});
    poll_auth(conn);
    // The value is read before signing out to compare it afterwards: the device id belongs to the
    // installation, not to the session, and must survive.
    const std::string device = *get_state(conn, "device_id");
    db::set_setting(conn, "deadline", "2026-09-01");
    prepare_outbox(conn);

    service.stop();
    disconnect_account(conn);
    EXPECT_FALSE(auth_status(conn).connected);
    EXPECT_FALSE(get_state(conn, "account"));
    EXPECT_EQ(get_state(conn, "device_id"), device);
    EXPECT_EQ(auth_status(conn).pending_uploads, 1);  // the outbox stays for the next sign-in
    EXPECT_EQ(slurp(dir.credential_file()).find("tok"), std::string::npos);
}

// Covers where the token is kept: one found in the database is moved out, the entries are separate
// for each service address, and a store that cannot be used leaves the account signed out.
TEST(AccountToken, ALegacyTokenMovesIntoTheStoreAndEachInstallationHasItsOwn) {
    TempDataDir dir;
    auto conn = dir.connect();
    // Puts the token where an older installation kept it, together with the account. The call to
    // auth_status below does the move: afterwards the database entry is gone and stored_token
    // still finds the value.
    set_state(conn, "access_token", "old-token");
    set_json_state(conn, "account", {{"id", "u1"}});
    conn.commit();
    EXPECT_TRUE(auth_status(conn).connected);
    EXPECT_FALSE(get_state(conn, "access_token"));
    EXPECT_EQ(stored_token(conn), "old-token");

    // Another service address is another entry.
    config::Config c = config::config();
    // The configuration is shared by the whole process, so a copy is kept to switch back to after
    // each change.
    const config::Config before = c;
    c.ACCOUNT_API_URL = "https://elsewhere.example";
    config::set_config_for_tests(c);
    EXPECT_FALSE(stored_token(conn));
    // Storing a token under the second address must leave the first entry alone, which the check
    // after switching back confirms.
    store_token("other-token");
    config::set_config_for_tests(before);
    EXPECT_EQ(stored_token(conn), "old-token");

    // A credential file inside the data directory would travel with a companion snapshot.
    for (const std::string& choice : {"file:" + (dir.path() / "token.json").string(), std::string("keyring")}) {
        // Starts again from the original, so the credential store is the one setting that differs
        // in each round.
        c = before;
        c.CREDENTIAL_STORE = choice;
        config::set_config_for_tests(c);
        // Storing has to fail loudly, since the token would otherwise be lost or end up in the
        // wrong place. Asking for the status does not raise; it reports no connection.
        EXPECT_THROW(store_token("x"), CloudSyncError) << choice;
        EXPECT_FALSE(auth_status(conn).connected) << choice;
    }
    config::set_config_for_tests(before);
}

}  // namespace
}  // namespace drillwise::services::cloud
