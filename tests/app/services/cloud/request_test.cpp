// The road to the account service: the address rules, what every request carries, and
// how each kind of answer or silence becomes an error.
#include "app/services/cloud/request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/services/cloud/errors.h"
#include "app/services/cloud/fake_account_service.h"
#include "support/server_process.h"
#include "support/test_env.h"

namespace drillwise::services::cloud {
namespace {

using namespace drillwise::testing;
using nlohmann::json;

TEST(AccountServiceAddress, PlainHttpOnlyOnThisMachine) {
    const char* const HTTPS = "Drillwise account sync requires HTTPS.";
    const char* const INVALID = "DRILLWISE_ACCOUNT_API_URL is invalid.";
    const std::pair<const char*, const char*> cases[] = {
        {"https://sync.example.org", nullptr},
        {"https://sync.example.org:8443/base", nullptr},
        {"http://127.0.0.1:8390", nullptr},
        {"http://localhost", nullptr},
        {"HTTP://LocalHost:1", nullptr},
        {"http://user@127.0.0.1:9", nullptr},
        {"http://sync.example.org", HTTPS},
        {"http://127.0.0.2:8390", HTTPS},
        {"http://localhost.example.org", HTTPS},
        {"http://[::1]:8390", HTTPS},
        {"ftp://127.0.0.1", INVALID},
        {"https://", INVALID},
        {"127.0.0.1:8390", INVALID},
        {"", INVALID},
    };
    for (const auto& [url, error] : cases) {
        if (!error) {
            EXPECT_NO_THROW(_check_base_url(url)) << url;
            continue;
        }
        // A call that returns normally runs on into ADD_FAILURE, so an address accepted by mistake
        // is reported with its text and the loop goes on to the next case.
        try {
            _check_base_url(url);
            ADD_FAILURE() << url << " was accepted";
        } catch (const CloudSyncError& e) {
            EXPECT_STREQ(e.what(), error) << url;
        }
    }
}

// _request takes a path and no address; the address comes from the configuration. The members are
// destroyed in reverse order, so the service goes before the data directory.
class RequestAgainstFake : public ::testing::Test {
  protected:
    TempDataDir dir;
    FakeAccountService service;

    // The error _request raises for an answer of `status` with `body`.
    std::pair<std::string, json> failure(int status, const std::string& body, const char* type = "application/json") {
        // Each call registers /x anew, and the tests count on the newest handler answering. The
        // captures are copies because the handler outlives this call; `type` is copied as a bare
        // pointer, so pass a string literal.
        service.get("/x", [=](const httplib::Request&, httplib::Response& res) {
            FakeAccountService::answer(res, status, body, type);
        });
        // An HTTP error brings a status and a payload, which are checked and handed back. Another
        // CloudSyncError yields just its message with a null payload. A request that succeeds
        // returns "no failure", so the caller's comparison fails with a readable text.
        try {
            _request("GET", "/x");
        } catch (const CloudSyncHTTPError& e) {
            EXPECT_EQ(e.status, status);
            return {e.what(), e.payload};
        } catch (const CloudSyncError& e) {
            return {e.what(), nullptr};
        }
        return {"no failure", nullptr};
    }
};

// One request with a token and a body and one with neither are sent, then compared with what the
// service recorded, in order of arrival.
TEST_F(RequestAgainstFake, EveryRequestCarriesItsHeadersAndCanonicalBody) {
    service.post("/api/thing", [](const httplib::Request&, httplib::Response& res) {
        FakeAccountService::answer(res, 200, R"({"ok":true})");
    });
    service.get("/v1/account", [](const httplib::Request&, httplib::Response& res) {
        FakeAccountService::answer(res, 200, R"({"user":{"id":"u"}})");
    });
    EXPECT_EQ(_request("POST", "/api/thing", "tok", json{{"b", 1}, {"a", "é"}}), (json{{"ok", true}}));
    EXPECT_EQ(_request("GET", "/v1/account")["user"]["id"], "u");
    auto seen = service.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, R"({"a":"\u00e9","b":1})");
    // "(none)" keeps a header that was not sent apart from one sent with an empty value.
    auto header = [](const FakeAccountService::Seen& s, const char* name) {
        auto it = s.headers.find(name);
        return it == s.headers.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(header(seen[0], "Content-Type"), "application/json");
    EXPECT_EQ(header(seen[0], "Accept"), "application/json");
    EXPECT_EQ(header(seen[0], "User-Agent"), "Drillwise/0.1");
    EXPECT_EQ(header(seen[0], "Authorization"), "Bearer tok");
    EXPECT_EQ(header(seen[1], "Content-Type"), "(none)");
    EXPECT_EQ(header(seen[1], "Authorization"), "(none)");
    EXPECT_EQ(seen[1].body, "");
}

// The first five answers have status 200 but unusable bodies, and they share one message. The next
// five have error statuses, where the message is drawn from the body as far as it can be.
TEST_F(RequestAgainstFake, AnswersMapToTheirErrors) {
    const std::string invalid = "The Drillwise account service returned an invalid response.";
    // Valid JSON is not enough: the top level has to be an object, so an array is refused like
    // plain text, a byte that is not UTF-8, or an empty body.
    EXPECT_EQ(failure(200, "[1, 2]").first, invalid);
    EXPECT_EQ(failure(200, "not json", "text/plain").first, invalid);
    EXPECT_EQ(failure(200, "{\"a\": \"\xff\"}").first, invalid);
    EXPECT_EQ(failure(200, "").first, invalid);
    // Over 2 MiB: cut at that size, so it no longer parses.
    EXPECT_EQ(failure(200, "{\"pad\": \"" + std::string(2 * 1024 * 1024, 'x') + "\"}").first, invalid);

    // A body that is not JSON is not shown to the user. The message is made from the status, and
    // the payload becomes an object with that message under "error", so callers can read it the
    // same way.
    auto [gateway, gateway_payload] = failure(502, "<html>Bad gateway</html>", "text/html");
    EXPECT_EQ(gateway, "Account service returned HTTP 502.");
    EXPECT_EQ(gateway_payload, (json{{"error", "Account service returned HTTP 502."}}));
    // The message is error_description if it has text, otherwise error, otherwise the bare status:
    // "Wait a little.", then "invalid_token" because the description is empty, then "HTTP 500" for
    // an object with neither.
    EXPECT_EQ(failure(400, R"({"error":"slow_down","error_description":"Wait a little."})").first, "Wait a little.");
    EXPECT_EQ(failure(401, R"({"error":"invalid_token","error_description":""})").first, "invalid_token");
    EXPECT_EQ(failure(500, "{}").first, "HTTP 500");
    // A body that is a JSON string is itself the message, and it is wrapped in an object for the
    // payload.
    auto [teapot, teapot_payload] = failure(418, R"("short and stout")");
    EXPECT_EQ(teapot, "short and stout");
    EXPECT_EQ(teapot_payload, (json{{"error", "short and stout"}}));
    // A redirect is not followed (the token would go along); it is an error answer.
    service.get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/x"); });
    // The throw alone proves little: /x still answers 418 from the last call, so following the
    // redirect would raise the same type. The count of requests at /x tells the two apart, as it
    // would then be eleven.
    EXPECT_THROW(_request("GET", "/moved", "tok"), CloudSyncHTTPError);
    EXPECT_EQ(service.seen_at("/x").size(), 10u);  // the ten answers above, not the redirect
}

TEST_F(RequestAgainstFake, SilenceIsCouldNotReach) {
    const std::string prefix = "Could not reach the Drillwise account service: ";
    service.get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        FakeAccountService::answer(res, 200, "{}");
    });
    // The handler sleeps 1.5 seconds and the limit is 1 second, so the request gives up before the
    // answer is written.
    try {
        _request("GET", "/slow", std::nullopt, std::nullopt, std::chrono::seconds(1));
        ADD_FAILURE() << "no time-out";
    } catch (const CloudSyncError& e) {
        // rfind with position 0 tests for a prefix. The rest of the message describes the network
        // failure and is left unchecked.
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    }

    // The address now names a port picked as free, so the connection should be refused at once,
    // the other way of getting no answer.
    config::Config c = config::config();
    c.ACCOUNT_API_URL = "http://127.0.0.1:" + std::to_string(free_port());
    config::set_config_for_tests(c);
    try {
        _request("GET", "/v1/account", "secret-token");
        ADD_FAILURE() << "reached a closed port";
    } catch (const CloudSyncError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind(prefix, 0), 0u) << what;
        // The message may reach the user or a log, so it must not repeat the token that was passed
        // in.
        EXPECT_EQ(what.find("secret-token"), std::string::npos);
    }
}

}  // namespace
}  // namespace drillwise::services::cloud
