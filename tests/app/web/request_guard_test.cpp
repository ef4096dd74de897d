#include "app/web/request_guard.h"

#include <gtest/gtest.h>

using namespace drillwise::web;

TEST(RequestGuard, HostMustNameLoopback) {
    for (const char* ok : {"127.0.0.1", "127.0.0.1:8377", "localhost", "LOCALHOST:1", "localhost:65535"})
        EXPECT_TRUE(host_allowed(ok)) << ok;
    for (const char* bad : {"", "evil.example", "evil.example:8377", "127.0.0.1.evil.example", "localhost.evil",
                            "127.0.0.2:8377", "[::1]:8377", "localhost:80x", "10.0.0.1"})
        EXPECT_FALSE(host_allowed(bad)) << bad;
}

TEST(RequestGuard, StateChangingRequestsMustComeFromThisOrigin) {
    const std::string host = "127.0.0.1:8377";
    using O = std::optional<std::string>;
    struct Case {
        const char* method;
        O origin;
        O referer;
        bool allowed;
    };
    const Case cases[] = {
        {"GET", O("https://evil.example"), std::nullopt, true},
        {"POST", std::nullopt, std::nullopt, true},
        {"POST", O("http://127.0.0.1:8377"), std::nullopt, true},
        {"POST", O("http://127.0.0.1:9999"), std::nullopt, false},
        {"POST", O("https://evil.example"), O("http://127.0.0.1:8377/"), false},
        {"POST", O("null"), std::nullopt, false},
        {"POST", std::nullopt, O("http://127.0.0.1:8377/settings?x=1"), true},
        {"POST", std::nullopt, O("http://evil.example/page"), false},
        {"DELETE", O("http://localhost:8377"), std::nullopt, false},
        {"PUT", O("http://127.0.0.1:8377"), std::nullopt, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(origin_allowed(c.method, c.origin, c.referer, host), c.allowed)
            << c.method << " " << c.origin.value_or("-") << " " << c.referer.value_or("-");
}
