// Which addresses stay in the web view and which go to the system.
#include <gtest/gtest.h>

#include "core/navigation_policy.h"

namespace drillwise::shell::core {
namespace {

TEST(NavigationPolicy, InPageNavigation) {
    using P = NavigationPolicy;
    struct Case {
        const char* url;
        P want;
    } cases[] = {
        {"http://127.0.0.1:5000/reviews", P::allow},
        {"http://localhost:9/x", P::allow},
        {"ftp://127.0.0.1/file", P::allow},  // loopback whatever the scheme
        {"https://neetcode.io/practice", P::openExternally},
        {"http://127.0.0.2/", P::openExternally},  // only the two names count
        {"http://[::1]:5000/", P::openExternally},
        {"mailto:someone@example.com", P::allow},  // not a web scheme: left to the web view
        {"about:blank", P::allow},
    };
    for (const auto& c : cases) EXPECT_EQ(decideNavigation(c.url), c.want) << c.url;
    EXPECT_EQ(decideNavigation(std::nullopt), P::allow);
}

TEST(NavigationPolicy, NewWindowRequests) {
    using P = NewWindowPolicy;
    struct Case {
        const char* url;
        P want;
    } cases[] = {
        {"http://127.0.0.1:5000/problems", P::loadInPlace},
        {"http://localhost/", P::loadInPlace},
        {"https://github.com/login/device", P::openExternally},
        {"mailto:someone@example.com", P::openExternally},  // a mail link opens the mail program
        {"about:blank", P::openExternally},
    };
    for (const auto& c : cases) EXPECT_EQ(decideNewWindow(c.url), c.want) << c.url;
    EXPECT_EQ(decideNewWindow(std::nullopt), P::ignore);
}

}  // namespace
}  // namespace drillwise::shell::core
