// The HTTP frame as browsers and hostile clients meet it: security headers on every
// answer, compression at a fast level, static files with validators and long caching,
// error pages for browsers, forms past the HTTP library's own limit, and clients that
// trickle their requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/db.h"
#include "platform/compression.h"
#include "platform/http_server.h"
#include "support/app_server.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::web {
namespace {

using namespace drillwise::testing;

const httplib::Headers BROWSER = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"},
                                  {"Accept-Encoding", "gzip, deflate, br"}};

class Frame : public ::testing::Test {
  protected:
    TempDataDir data;
    std::unique_ptr<AppServer> app = std::make_unique<AppServer>();
    std::unique_ptr<httplib::Client> cli = app->client();
};

TEST_F(Frame, EveryAnswerForbidsFramingAndSniffing) {
    struct Case {
        const char* method;
        const char* path;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"GET", "/", BROWSER, 303},  // a new install goes into the journey first
        {"GET", "/onboarding", BROWSER, 200},
        {"GET", "/healthz", {}, 200},
        {"GET", "/static/style.css", BROWSER, 200},
        {"GET", "/no-such-page", BROWSER, 404},
        {"POST", "/review/1", {{"Origin", "http://evil.example"}}, 403},
    };
    for (const auto& c : cases) {
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.headers = c.headers;
        auto res = cli->send(req);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY") << c.path;
        EXPECT_NE(res->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos)
            << c.path;
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
    }
}

TEST_F(Frame, PagesAreCompressedTheWayTheBrowserAsks) {
    for (const auto& [accept, encoding] : std::vector<std::pair<std::string, std::string>>{
             {"gzip, deflate, br", "br"}, {"gzip", "gzip"}, {"br;q=0, gzip", "gzip"}, {"", ""}}) {
        httplib::Headers headers = {{"Accept", "text/html"}};
        if (!accept.empty()) headers.emplace("Accept-Encoding", accept);
        auto res = cli->Get("/settings", headers);  // the client decodes what it gets
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Encoding"), encoding) << accept;
        EXPECT_NE(res->body.find("</html>"), std::string::npos) << accept;
    }
    EXPECT_EQ(platform::choose_encoding("*"), platform::Encoding::br);
    EXPECT_EQ(platform::choose_encoding("identity, *;q=0"), platform::Encoding::identity);
    EXPECT_EQ(platform::choose_encoding("GZIP;q=0.5, BR;q=0.0"), platform::Encoding::gzip);
}

TEST_F(Frame, StaticFilesCarryValidatorsAndVersionedAddressesCacheForAYear) {
    auto plain = cli->Get("/static/style.css", BROWSER);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    EXPECT_EQ(plain->get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(plain->get_header_value("Content-Encoding"), "br");
    const std::string etag = plain->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    EXPECT_FALSE(plain->get_header_value("Last-Modified").empty());

    // The page names the versioned address; it may be kept for good. (A new install's
    // first page is the onboarding journey.)
    auto page = cli->Get("/onboarding", BROWSER);
    const auto at = page->body.find("/static/style.css?v=");
    ASSERT_NE(at, std::string::npos);
    const std::string url = page->body.substr(at, page->body.find('"', at) - at);
    auto versioned = cli->Get(url.c_str(), BROWSER);
    EXPECT_EQ(versioned->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(versioned->body, plain->body);

    httplib::Headers again = BROWSER;
    again.emplace("If-None-Match", etag);
    auto revalidated = cli->Get("/static/style.css", again);
    EXPECT_EQ(revalidated->status, 304);
    EXPECT_TRUE(revalidated->body.empty());

    for (const char* bad : {"/static/../app/db.cpp", "/static/%2e%2e/templates/today.html", "/static/nope.css",
                            "/static/walls/"})
        EXPECT_EQ(cli->Get(bad, BROWSER)->status, 404) << bad;
}

TEST_F(Frame, BrowsersGetAnErrorPageScriptsGetJson) {
    auto html = cli->Get("/no-such-page", BROWSER);
    EXPECT_EQ(html->status, 404);
    EXPECT_NE(html->get_header_value("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(html->body.find("Not Found"), std::string::npos);
    EXPECT_NE(html->body.find("href=\"/progress\""), std::string::npos) << "the navigation is there";
    // One heading and one sentence; no sync badge without a sync state behind it.
    EXPECT_NE(html->body.find("<h1>Page not found</h1>"), std::string::npos);
    EXPECT_EQ(html->body.find("Error 404"), std::string::npos);
    EXPECT_EQ(html->body.find("sync-pill"), std::string::npos);

    // A review page of no problem is a missing page too, not Today in its place.
    auto no_problem = cli->Get("/review/999999", BROWSER);
    EXPECT_EQ(no_problem->status, 404);
    EXPECT_NE(no_problem->body.find("There is no problem 999999"), std::string::npos) << no_problem->body;

    auto json = cli->Get("/no-such-page");
    EXPECT_EQ(json->status, 404);
    EXPECT_EQ(json->body, "{\"detail\":\"Not Found\"}");

    auto bad_number = cli->Get("/review/abc", BROWSER);
    EXPECT_EQ(bad_number->status, 422);
    EXPECT_NE(bad_number->body.find("problem_id"), std::string::npos);
}

TEST_F(Frame, AFormPastTheLimitIsRefusedWithAClearTextAndNothingIsStored) {
    {
        auto conn = data.connect();
        add_problem(conn, {.slug = "two-sum"});
        conn.commit();
    }
    auto res = cli->Post("/review/1", httplib::Params{{"rating", "good"}, {"note", std::string(1'100'000, 'x')}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_NE(res->body.find("too large"), std::string::npos);
    EXPECT_EQ(data.connect().scalar("SELECT count(*) FROM reviews").as_int(), 0);
    // The server is still there for the next request.
    auto next = app->client()->Get("/healthz");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

// A socket connected to the server at `port` that has sent `start`; -1 when it cannot
// connect.
int _connected(int port, const std::string& start) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    return fd;
}

// A socket that sends the start of a request and then one header byte at a time.
int _trickle_start(int port) { return _connected(port, "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n"); }

TEST(SlowClients, CannotHoldTheWorkersPastTheReadDeadline) {
    TempDataDir data;
    platform::HttpServerLimits limits;
    limits.min_workers = 2;
    limits.max_workers = 6;
    limits.request_read_deadline = std::chrono::milliseconds(800);
    AppServer app(limits);
    std::vector<int> slow;
    for (int i = 0; i < 10; ++i) slow.push_back(_trickle_start(app.port()));
    const auto start = std::chrono::steady_clock::now();
    // Trickle one byte per 200 ms, well inside the library's per-read time-out.
    std::vector<bool> closed(slow.size(), false);
    for (int tick = 0; tick < 15; ++tick) {
        for (size_t i = 0; i < slow.size(); ++i)
            if (!closed[i] && ::send(slow[i], "X", 1, MSG_NOSIGNAL) < 0) closed[i] = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (size_t i = 0; i < slow.size(); ++i) {
        char buf[64];
        // A shut-down connection reads end of file (or an error) at once.
        timeval tv{0, 100'000};
        setsockopt(slow[i], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const ssize_t n = ::recv(slow[i], buf, sizeof buf, 0);
        EXPECT_TRUE(closed[i] || n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            << "slow connection " << i << " still open after 3 s";
        ::close(slow[i]);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    auto health = app.client()->Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

// Many clients trickling their headers, more than there are workers, with a deadline
// far away: the health probe and a page are still answered, since a connection takes a
// worker only once its request is there.
TEST(SlowClients, LeaveTheHealthProbeAndPagesAnswered) {
    TempDataDir data;
    platform::HttpServerLimits limits;
    limits.min_workers = 1;
    limits.max_workers = 4;
    limits.request_read_deadline = std::chrono::seconds(60);
    AppServer app(limits);
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) slow.push_back(_trickle_start(app.port()));
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (int fd : slow) ::send(fd, "X", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every slow client has begun
    auto probe = app.client();
    probe->set_read_timeout(10, 0);
    auto health = probe->Get("/healthz");
    auto today = probe->Get("/problems", BROWSER);  // `/` leads an empty install to onboarding
    trickling = false;
    trickle.join();
    for (int fd : slow) ::close(fd);
    ASSERT_TRUE(health) << "the probe was not answered";
    EXPECT_EQ(health->status, 200);
    ASSERT_TRUE(today) << "the page was not answered";
    EXPECT_EQ(today->status, 200);
}

// A client may send its next request before the answer to the last (pipelining) and its
// request may come in pieces: every request is answered, in order, on one connection.
TEST(KeptAliveConnections, AnswerPipelinedAndPiecemealRequestsInOrder) {
    TempDataDir data;
    AppServer app;
    const int fd = _connected(app.port(), "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                          "GET /static/nope.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_GE(fd, 0);
    const std::string third = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (char c : third) {
        ::send(fd, &c, 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, size_t(n));
    ::close(fd);
    const size_t first = got.find("HTTP/1.1 200"), second = got.find("HTTP/1.1 404"),
                 last = got.find("HTTP/1.1 200", first + 1);
    ASSERT_NE(first, std::string::npos) << got;
    ASSERT_NE(second, std::string::npos) << got;
    ASSERT_NE(last, std::string::npos) << got;
    EXPECT_LT(first, second);
    EXPECT_LT(second, last);
}

// At start the server listens before the database is brought up to date: the health
// probe answers at once, every other request waits for the preparation, then is served.
TEST(StartUp, TheHealthProbeAnswersWhilePagesWaitForTheDatabase) {
    TempDataDir data;
    AppServer app;
    app.server().hold_until_ready();
    auto health = app.client()->Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    std::atomic<int> status{0};
    std::thread page([&] {
        auto res = app.client()->Get("/settings");
        status = res ? res->status : -1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(status, 0) << "the page was answered before the database was ready";
    app.server().ready();
    page.join();
    EXPECT_EQ(status, 200);
}

TEST(ElasticPool, GrowsWhileBusyAndShrinksWhenIdle) {
    platform::ElasticPool pool(1, 4, std::chrono::milliseconds(300));
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 4; ++i)
        pool.enqueue([&] {
            ++started;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    for (int i = 0; i < 200 && started < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(started, 4) << "every job runs at once: the pool grew";
    EXPECT_EQ(pool.workers(), 4u);
    release = true;
    for (int i = 0; i < 300 && pool.workers() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pool.workers(), 1u) << "idle workers end, down to the minimum";
    pool.shutdown();
    EXPECT_EQ(pool.workers(), 0u);
}

}  // namespace
}  // namespace drillwise::web
