// The HTTP client's stop check against a loopback server that is slow to answer.
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "support/loopback_site.h"

using namespace drillwise::platform;
using drillwise::testing::LoopbackSite;
using namespace std::chrono_literals;

TEST(HttpRequest, TheStopCheckEndsAnExchangeThatWaits) {
    LoopbackSite site([](httplib::Server& svr) {
        svr.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(2500ms);
            res.set_content("late", "text/plain");
        });
    });
    HttpRequest request;
    request.url = site.origin() + "/slow";
    request.timeout = 60s;
    const auto start = std::chrono::steady_clock::now();
    request.stop = [&] { return std::chrono::steady_clock::now() - start > 200ms; };
    EXPECT_THROW(http_request(request), HttpError);
    // A check that never says stop lets the answer come.
    request.stop = [] { return false; };
    EXPECT_EQ(http_request(request).body, "late");
}
