// The account service's HTTP protocol end to end, on loopback, against both storage
// engines: device sign-in, the account, sign-out, push idempotency, pull paging with its
// 2 MiB cap, account isolation, and refusals of bad input.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <thread>

#include "account_service/support/api_client.h"
#include "account_service/support/engines.h"
#include "account_service/support/service_process.h"

using namespace drillwise::account_service::testing;
using nlohmann::json;

namespace {

// Gives each test a fresh database of the engine it is run for, or skips the test with the reason
// when that engine is not available.
class Protocol : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string why;
        db_ = fresh_database(GetParam(), why);
        if (db_.empty()) GTEST_SKIP() << why;
    }

    // Every event of the account from `after` on, page by page; checks each page's
    // shape and that seqs rise by one.
    std::vector<json> pull_all(ApiClient& api, const std::string& token, int limit = 200) {
        std::vector<json> events;
        int64_t cursor = 0;
        // The bound on pages ends the loop even if the service kept reporting more to come.
        for (int pages = 0; pages < 10000; ++pages) {
            auto page = api.pull(token, cursor, limit);
            EXPECT_EQ(page.status, 200) << page.text;
            // EXPECT does not stop the function, so a failed page must leave the loop before its
            // body is read as events.
            if (page.status != 200) break;
            for (auto& e : page.body["events"]) {
                EXPECT_EQ(e["seq"].get<int64_t>(), cursor + 1);
                cursor = e["seq"];
                events.push_back(e);
            }
            // The service's cursor must be the seq of the last event on the page, or the cursor
            // that was asked for when the page is empty.
            EXPECT_EQ(page.body["cursor"].get<int64_t>(), cursor);
            if (!page.body["has_more"].get<bool>()) break;
        }
        return events;
    }

    std::string db_;
};

// Returns "" when the body is not an object or has no error member, since looking up a member with
// value() throws on other JSON types.
std::string _error_of(const ApiAnswer& a) { return a.body.is_object() ? a.body.value("error", "") : ""; }

TEST_P(Protocol, DeviceSignInYieldsOneTokenThatSignOutRevokes) {
    // An interval of 5 seconds is long enough for two polls in a row to fall within it.
    ServiceProcess service(db_, {"--poll-interval", "5"});
    // A second process on the same database hands out codes that live one second.
    ServiceProcess short_lived(db_, {"--poll-interval", "1", "--device-code-ttl", "1"});
    ASSERT_TRUE(service.ready() && short_lived.ready()) << service.output() << short_lived.output();
    add_user(db_, "alice");
    ApiClient api(service.port());
    // This code is requested first so that its single second runs out while the other checks go
    // on.
    auto left_alone = ApiClient(short_lived.port()).device_code();  // expires while the rest runs
    EXPECT_EQ(left_alone.body["expires_in"], 1);

    auto code = api.device_code();
    ASSERT_EQ(code.status, 200) << code.text;
    std::string user_code = code.body["user_code"];
    // The letter ranges leave out A, E, I, O, U and Y, and digits are not allowed either.
    EXPECT_TRUE(std::regex_match(user_code, std::regex("[B-DF-HJ-NP-TV-XZ]{4}-[B-DF-HJ-NP-TV-XZ]{4}"))) << user_code;
    EXPECT_EQ(code.body["verification_uri_complete"], service.base_url() + "/device?user_code=" + user_code);
    EXPECT_EQ(code.body["interval"], 5);
    EXPECT_EQ(code.body["expires_in"], 900);
    std::string device_code = code.body["device_code"];
    EXPECT_GE(device_code.size(), 32u);

    // The first poll is within its rights and only learns that nobody has approved yet; the one
    // after it is measured against this one.
    EXPECT_EQ(_error_of(api.poll(device_code)), "authorization_pending");
    auto fast = api.poll(device_code);  // polled at once again: faster than the interval
    EXPECT_EQ(fast.status, 400);
    EXPECT_EQ(_error_of(fast), "slow_down");

    // The approval is made by a separate process that shares only the database, so the running
    // service has to see it there.
    auto approved = run_service_command({"approve-device", "--db", db_, user_code, "alice"});
    ASSERT_EQ(approved.status, 0) << approved.err;
    // The test does not wait for the interval to pass here: once the code is approved, the next
    // poll is expected to yield the token even soon after a slow_down.
    auto token = api.poll(device_code);
    ASSERT_EQ(token.status, 200) << token.text;
    std::string access_token = token.body["access_token"];
    EXPECT_EQ(token.body["token_type"], "Bearer");
    EXPECT_EQ(_error_of(api.poll(device_code)), "invalid_grant") << "a device code yields one token only";
    // A code that has already been exchanged cannot be approved again, and the command reports
    // that with status 1.
    EXPECT_EQ(run_service_command({"approve-device", "--db", db_, user_code, "alice"}).status, 1);

    auto account = api.get("/v1/account", access_token);
    ASSERT_EQ(account.status, 200) << account.text;
    EXPECT_FALSE(account.body["user"]["id"].get<std::string>().empty());
    EXPECT_EQ(account.body["user"]["name"], "alice");

    EXPECT_EQ(_error_of(api.poll("no-such-device-code")), "invalid_grant");

    auto out = api.post("/api/auth/sign-out", json::object(), access_token);
    EXPECT_EQ(out.status, 200) << out.text;
    // After sign-out the token is refused everywhere it is tried: for the account, for a push and
    // for a second sign-out.
    EXPECT_EQ(api.get("/v1/account", access_token).status, 401);
    EXPECT_EQ(api.push(access_token, json::array({make_event("e1")})).status, 401);
    EXPECT_EQ(api.post("/api/auth/sign-out", json::object(), access_token).status, 401);

    // The short-lived code was never approved; its life is over by now.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    ApiAnswer late;
    do {
        // The wait of 1.1 seconds is longer than the code's whole life. The poll goes to the first
        // process although the second issued the code, which works because both use one database.
        // Any other answer is retried until the 5 seconds are up.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        late = api.poll(left_alone.body["device_code"]);
    } while (_error_of(late) != "expired_token" && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(_error_of(late), "expired_token") << late.text;
    EXPECT_EQ(run_service_command({"approve-device", "--db", db_, left_alone.body["user_code"], "alice"}).status, 1);
}

TEST_P(Protocol, PushIsIdempotentAndPullPagesInSeqOrderPerAccount) {
    ServiceProcess service(db_);
    ASSERT_TRUE(service.ready()) << service.output();
    add_user(db_, "alice");
    add_user(db_, "bob");
    std::string alice = sign_in(service.port(), db_, "alice");
    std::string bob = sign_in(service.port(), db_, "bob");
    ApiClient api(service.port());

    json first = json::array();
    for (int i = 0; i < 5; ++i) first.push_back(make_event("e" + std::to_string(i)));
    // An accented letter, a character of four UTF-8 bytes and quotes, to be compared further down
    // with what a pull returns.
    first[0]["payload"]["note"] = "caf\u00e9 \xF0\x9F\x98\x80 \"quoted\"";
    auto pushed = api.push(alice, first);
    ASSERT_EQ(pushed.status, 200) << pushed.text;
    EXPECT_EQ(pushed.body, json({{"accepted", 5}, {"duplicate", 0}}));
    // e3 and e4 are stored already and only e5 is new, so the account now holds six events.
    auto again = api.push(alice, json::array({make_event("e3"), make_event("e4"), make_event("e5")}));
    EXPECT_EQ(again.body, json({{"accepted", 1}, {"duplicate", 2}}));
    // A long device name with a NUL in it is kept cut between characters, not refused
    // (PostgreSQL text holds neither a NUL nor half a character).
    std::string name = "a";  // puts a character across the 200-byte cut
    // The "a" and 99 letters of two bytes fill 199 bytes, so the next letter takes bytes 200 and
    // 201, and a plain cut at 200 would split it.
    for (int i = 0; i < 150; ++i) name += "\u00e9";
    json body = {{"device", {{"id", "d2"}, {"name", name + std::string(1, '\0')}, {"platform", "web"}}},
                 {"events", {make_event("e6"), make_event("e6")}}};
    auto twice = api.post("/v1/sync/push", body, alice);
    // The same id twice within one push counts once as accepted and once as duplicate, which
    // brings the account to seven events, e0 to e6.
    EXPECT_EQ(twice.body, json({{"accepted", 1}, {"duplicate", 1}})) << twice.text;

    // With a limit of 2 the seven events come in four pages of 2, 2, 2 and 1; with the larger
    // limits they fit on one. The result must be the same.
    for (int limit : {2, 200, 1000}) {
        auto events = pull_all(api, alice, limit);
        ASSERT_EQ(events.size(), 7u) << "limit " << limit;
        for (int i = 0; i < 7; ++i) EXPECT_EQ(events[i]["event_id"], "e" + std::to_string(i));
        json sent = first[0];
        json got = events[0];
        // The seq is added by the service, so it is taken out before comparing with what was sent.
        got.erase("seq");
        EXPECT_EQ(got, sent) << "an event comes back as it was pushed";
    }
    auto page = api.pull(alice, 0, 2);
    EXPECT_EQ(page.body["events"].size(), 2u);
    EXPECT_EQ(page.body["cursor"], 2);
    EXPECT_EQ(page.body["has_more"], true);
    // A cursor past the end comes back as the account's last seq, so a device that ran
    // ahead (the service restored from a backup) does not wait there for events to come.
    for (int after : {7, 100}) {
        auto empty = api.pull(alice, after);
        EXPECT_EQ(empty.body, json({{"cursor", 7}, {"events", json::array()}, {"has_more", false}})) << after;
    }
    EXPECT_EQ(api.pull(bob, 3).body["cursor"], 0) << "an account without events ends at 0";
    auto defaults = api.get("/v1/sync/pull", alice);
    EXPECT_EQ(defaults.body["events"].size(), 7u) << "after and limit may be left out";

    // Bob sees none of Alice's events, and event ids are per account.
    EXPECT_EQ(api.pull(bob, 0).body["events"].size(), 0u);
    // Alice has an e0 as well, yet Bob's is accepted as new, and his seqs start at 1 independently
    // of hers.
    EXPECT_EQ(api.push(bob, json::array({make_event("e0")})).body["accepted"], 1);
    auto bobs = pull_all(api, bob);
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0]["seq"], 1);
    EXPECT_EQ(pull_all(api, alice).size(), 7u);
}

TEST_P(Protocol, PullPagesNeverPassTwoMebibytes) {
    ServiceProcess service(db_);
    ASSERT_TRUE(service.ready()) << service.output();
    add_user(db_, "alice");
    std::string token = sign_in(service.port(), db_, "alice");
    ApiClient api(service.port());
    const size_t limit = 2 * 1024 * 1024;

    // Two events of about 700,000 bytes fit into 2,097,152, but three would reach 2,100,000. The
    // five therefore come as pages of 2, 2 and 1, and the largest event does not fit beside the
    // fifth, which gives the last page of 1.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(api.push(token, json::array({make_event("big" + std::to_string(i), 700 * 1000)})).status, 200);
    // As large as a single event may be: it still makes a page on its own.
    auto largest = api.push(token, json::array({make_event("largest", limit - 600)}));
    ASSERT_EQ(largest.status, 200) << largest.text;

    std::vector<size_t> page_sizes;
    int64_t cursor = 0;
    bool more = true;
    while (more) {
        auto page = api.pull(token, cursor);
        ASSERT_EQ(page.status, 200);
        // The limit applies to the whole response text, including the cursor and the punctuation
        // around the events.
        EXPECT_LE(page.text.size(), limit);
        // An empty page that claims more to come would keep this loop running forever, so it ends
        // the test.
        ASSERT_FALSE(page.body["events"].empty());
        page_sizes.push_back(page.body["events"].size());
        cursor = page.body["cursor"];
        more = page.body["has_more"];
    }
    EXPECT_EQ(page_sizes, (std::vector<size_t>{2, 2, 1, 1}));
    EXPECT_EQ(cursor, 6);

    // Too large once escaped (each "é" is stored as \u00e9): refused, with the small
    // event of the same push, and nothing of it stored.
    std::string accents;
    // 400,000 letters are 800,000 bytes as UTF-8, but at six bytes each when escaped they become
    // 2,400,000, which is over the limit.
    for (int i = 0; i < 400 * 1000; ++i) accents += "\u00e9";
    auto events = json::array({make_event("small"), make_event("accents")});
    events[1]["payload"]["note"] = accents;
    // Sent as raw UTF-8 (2 bytes a letter), so the request itself is within 2 MiB.
    auto refused = api.post_text("/v1/sync/push", json({{"events", events}}).dump(), token);
    EXPECT_EQ(refused.status, 413) << refused.text;
    // This error is different from payload_too_large, which is for a request body that is itself
    // over the limit.
    EXPECT_EQ(_error_of(refused), "event_too_large");
    // The six earlier events end at seq 6, so an empty page after it shows that "small" was not
    // stored either.
    EXPECT_EQ(api.pull(token, 6).body["events"].size(), 0u);
}

TEST_P(Protocol, BadInputIsRefusedAndStoresNothing) {
    ServiceProcess service(db_);
    ASSERT_TRUE(service.ready()) << service.output();
    add_user(db_, "alice");
    std::string token = sign_in(service.port(), db_, "alice");
    ApiClient api(service.port());

    json ok_event = make_event("ok");
    // The fifty events are well formed, so only their number can be the reason for the refusal.
    json fifty = json::array();
    for (int i = 0; i < 50; ++i) fifty.push_back(make_event("f" + std::to_string(i)));
    // Takes a valid event and replaces a single member, so that nothing else in the request can
    // cause the refusal.
    auto with = [&](const char* member, json value) {
        json e = ok_event;
        e[member] = std::move(value);
        return json({{"events", {e}}}).dump();
    };
    struct Case {
        const char* what;
        const char* path;
        std::string body;  // "" for GET
        std::string token;
        int status;
        const char* error;
    };
    std::string bad_token = "not-a-token";
    // The bodies are chosen so that one thing is wrong in each. The text with a NUL is built with
    // its length of 3, because it would otherwise end at the NUL. The last body is 2,097,153
    // spaces, one byte over 2 MiB.
    std::vector<Case> cases = {
        {"not JSON", "/v1/sync/push", "{\"events\": [", token, 400, "invalid_request"},
        {"not an object", "/v1/sync/push", "[]", token, 400, "invalid_request"},
        {"events not an array", "/v1/sync/push", R"({"events": {}})", token, 400, "invalid_request"},
        {"no events", "/v1/sync/push", R"({"events": []})", token, 400, "invalid_request"},
        {"50 events", "/v1/sync/push", json({{"events", fifty}}).dump(), token, 400, "invalid_request"},
        {"event not an object", "/v1/sync/push", R"({"events": [7]})", token, 400, "invalid_request"},
        {"event_id a number", "/v1/sync/push", with("event_id", 5), token, 400, "invalid_request"},
        {"event_id empty", "/v1/sync/push", with("event_id", ""), token, 400, "invalid_request"},
        {"event_id with a NUL", "/v1/sync/push", with("event_id", std::string("a\0b", 3)), token, 400,
         "invalid_request"},
        {"payload a text", "/v1/sync/push", with("payload", "x"), token, 400, "invalid_request"},
        {"revision a text", "/v1/sync/push", with("revision", "1"), token, 400, "invalid_request"},
        {"entity_type a number", "/v1/sync/push", with("entity_type", 1), token, 400, "invalid_request"},
        {"device a text", "/v1/sync/push", R"({"device": "x", "events": [{"event_id": "a", "payload": {}}]})", token,
         400, "invalid_request"},
        {"deeply nested", "/v1/sync/push", std::string(5000, '[') + std::string(5000, ']'), token, 400,
         "invalid_request"},
        {"invalid UTF-8", "/v1/sync/push", "{\"events\": [{\"event_id\": \"\xff\", \"payload\": {}}]}", token, 400,
         "invalid_request"},
        {"push without token", "/v1/sync/push", json({{"events", {ok_event}}}).dump(), "", 401, "invalid_token"},
        {"push with unknown token", "/v1/sync/push", json({{"events", {ok_event}}}).dump(), bad_token, 401,
         "invalid_token"},
        {"pull with unknown token", "/v1/sync/pull?after=0&limit=200", "", bad_token, 401, "invalid_token"},
        {"account without token", "/v1/account", "", "", 401, "invalid_token"},
        {"after not a number", "/v1/sync/pull?after=abc", "", token, 400, "invalid_request"},
        {"after negative", "/v1/sync/pull?after=-1", "", token, 400, "invalid_request"},
        {"limit zero", "/v1/sync/pull?after=0&limit=0", "", token, 400, "invalid_request"},
        {"device code not JSON", "/api/auth/device/code", "{", "", 400, "invalid_request"},
        {"device code for another client", "/api/auth/device/code", R"({"client_id": "someone-else"})", "", 401,
         "invalid_client"},
        {"token with another grant", "/api/auth/device/token",
         R"({"client_id": "drillwise-app", "device_code": "x", "grant_type": "password"})", "", 400,
         "unsupported_grant_type"},
        {"token without device code", "/api/auth/device/token",
         R"({"client_id": "drillwise-app", "grant_type": "urn:ietf:params:oauth:grant-type:device_code"})", "", 400,
         "invalid_request"},
        {"body over 2 MiB", "/v1/sync/push", std::string(2 * 1024 * 1024 + 1, ' '), token, 413,
         "payload_too_large"},
    };
    for (const auto& c : cases) {
        // An empty body selects GET. The error and its description are then checked in the same
        // form for every path.
        auto answer = c.body.empty() ? api.get(c.path, c.token) : api.post_text(c.path, c.body, c.token);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.text;
        EXPECT_EQ(_error_of(answer), c.error) << c.what;
        EXPECT_TRUE(answer.body.is_object() && answer.body["error_description"].is_string() &&
                    !answer.body["error_description"].get<std::string>().empty())
            << c.what;
    }
    // Several refused requests carried a valid event, such as those with a missing or unknown
    // token, so an empty account shows that none of them slipped in.
    auto stored = api.pull(token, 0);
    EXPECT_EQ(stored.body["events"].size(), 0u) << stored.text;
    // The service must still be answering after all of this, including the 5000 nested brackets.
    auto health = api.get("/healthz");
    EXPECT_EQ(health.status, 200);
}

// Sends `head` and then `body` on a fresh connection without reading, as most clients
// do, then reads until the service closes; what arrived, or "send failed" / "reset".
std::string _send_then_read(int port, const std::string& head, const std::string& body) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "no connection";
    std::string out = head + body;
    // send may take only part of the data, so the loop goes on from where it stopped until
    // everything is out.
    for (size_t sent = 0; sent < out.size();) {
        // MSG_NOSIGNAL turns writing to a connection closed by the service into an error result;
        // otherwise SIGPIPE would end the test process.
        ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return "send failed";
        }
        sent += size_t(n);
    }
    // If the service never closes the connection, recv gives up after 20 seconds without data and
    // the result ends in "timed out".
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[4096];
    while (true) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // The word is appended to what has already arrived, so a caller can check both the answer
        // and how the connection ended. An orderly close adds nothing.
        if (n < 0) got += errno == ECONNRESET ? "reset" : "timed out";
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    ::close(fd);
    return got;
}

size_t _count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A body over 2 MiB, sent whole before the client reads: the 413 arrives, then the
// service closes the connection, with nothing read from the rest of the body as a
// request of its own.
TEST(LargeBodies, AreAnswered413ThenTheConnectionCloses) {
    std::string why;
    std::string db = fresh_database(Engine::sqlite, why);
    ServiceProcess service(db);
    ASSERT_TRUE(service.ready()) << service.output();
    const std::string body(3 * 1024 * 1024, 'x');
    std::string chunked;
    // Encodes the body for chunked transfer: each chunk is its size in hexadecimal, a line break,
    // the data and another line break. 65,536 bytes are written as "10000", and the 3 MiB make 48
    // such chunks.
    for (size_t at = 0; at < body.size(); at += 65536) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", std::min<size_t>(65536, body.size() - at));
        chunked += size + body.substr(at, 65536) + "\r\n";
    }
    // A chunk of size zero marks the end of the body.
    chunked += "0\r\n\r\n";
    // The blank line is left out so that each case can add its own headers. There is no
    // Authorization header either, so an answer of 413 also shows that the size is refused before
    // a missing token is.
    const std::string push = "POST /v1/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    struct Case {
        const char* what;
        std::string head;
        const std::string& body;
    };
    const Case cases[] = {
        {"with a length", push + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n", body},
        {"chunked", push + "Transfer-Encoding: chunked\r\n\r\n", chunked},
        {"chunked, closing", push + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n", chunked},
    };
    for (const auto& c : cases) {
        std::string got = _send_then_read(service.port(), c.head, c.body);
        EXPECT_EQ(got.rfind("HTTP/1.1 413 ", 0), 0u) << c.what << ": " << got.substr(0, 200);
        EXPECT_NE(got.find("payload_too_large"), std::string::npos) << c.what;
        // If the service took what is left of the body for another request, it would answer that
        // too and a second status line would appear.
        EXPECT_EQ(_count(got, "HTTP/1.1 "), 1u) << c.what << ": " << got.substr(0, 400);
        // Closing a socket while data is still unread makes TCP send a reset, which can cost the
        // client the answer, so the service has to end the connection without one.
        EXPECT_EQ(got.find("reset"), std::string::npos) << c.what;
    }
    // A client that waits for 100 Continue is refused before it sends the body.
    std::string waits = _send_then_read(
        service.port(), push + "Content-Length: " + std::to_string(body.size()) + "\r\nExpect: 100-continue\r\n\r\n", "");
    // No body is sent here. The answer must begin with the 413 itself, with no 100 Continue before
    // it.
    EXPECT_EQ(waits.rfind("HTTP/1.1 413 ", 0), 0u) << waits.substr(0, 200);
    EXPECT_EQ(ApiClient(service.port()).get("/healthz").status, 200);
}

// Runs every Protocol test once on each engine. The LargeBodies test is outside the fixture and
// uses SQLite only.
INSTANTIATE_TEST_SUITE_P(Engines, Protocol, ::testing::Values(Engine::sqlite, Engine::postgres),
                         [](const auto& p) { return engine_name(p.param); });

}  // namespace
