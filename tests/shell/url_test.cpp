// URL reading, relative resolution and the addresses the shell builds from its base URL.
#include <gtest/gtest.h>

#include "core/account_return.h"
#include "core/backend_process.h"
#include "core/url.h"

namespace drillwise::shell::core {
namespace {

TEST(Url, ParsesPartsAndWritesThemBack) {
    // Every part is present here, so toString must put back each separator: the "@", the ":"
    // before the port, the "?" and the "#". The port stays text.
    auto u = parseUrl("http://user@127.0.0.1:8377/a/b?x=1#top");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "http");
    EXPECT_EQ(u->userinfo, "user");
    EXPECT_EQ(u->host, "127.0.0.1");
    EXPECT_EQ(u->port, "8377");
    EXPECT_EQ(u->path, "/a/b");
    EXPECT_EQ(u->query, "x=1");
    EXPECT_EQ(u->fragment, "top");
    EXPECT_EQ(u->toString(), "http://user@127.0.0.1:8377/a/b?x=1#top");

    // There is no "//" after the scheme, so the URL still parses, with hasAuthority false and an
    // empty host.
    auto mail = parseUrl("mailto:someone@example.com");
    ASSERT_TRUE(mail);
    EXPECT_FALSE(mail->hasAuthority);
    EXPECT_EQ(mail->host, "");
}

// The texts fail for different reasons, among them a missing scheme, a space, a scheme that begins
// with a digit, a port with a letter in it, and raw non-ASCII bytes.
TEST(Url, RejectsTextThatIsNoAbsoluteUrl) {
    for (const char* text : {"", "no scheme here", "/relative/path", "relative", "http://a b/", "1http://x/",
                             "http://host:80x/", "http://caf\xc3\xa9.example/"})
        EXPECT_FALSE(parseUrl(text)) << text;
}

TEST(Url, ResolvesReferencesAgainstTheBase) {
    // This base has an empty path, so a relative "settings" must gain a slash; plain joining would
    // give "5000settings".
    auto base = *parseUrl("http://127.0.0.1:5000");
    struct Case {
        const char* ref;
        const char* want;
    } cases[] = {
        {"/reviews", "http://127.0.0.1:5000/reviews"},
        {"/", "http://127.0.0.1:5000/"},
        {"settings", "http://127.0.0.1:5000/settings"},
        {"/a/../b/./c", "http://127.0.0.1:5000/b/c"},
        {"https://example.com/x", "https://example.com/x"},
        {"//other:1/y", "http://other:1/y"},
    };
    for (const auto& c : cases) {
        auto got = resolveReference(base, c.ref);
        ASSERT_TRUE(got) << c.ref;
        EXPECT_EQ(got->toString(), c.want) << c.ref;
    }
    // The last segment of the base path is replaced and its query dropped, while a reference that
    // is only a query keeps the path and swaps the query.
    auto deep = *parseUrl("http://h/app/page?q=1");
    EXPECT_EQ(resolveReference(deep, "other")->toString(), "http://h/app/other");
    EXPECT_EQ(resolveReference(deep, "?q=2")->toString(), "http://h/app/page?q=2");
    EXPECT_FALSE(resolveReference(base, "bad path"));
}

TEST(Url, AddressesBuiltFromTheBaseUrl) {
    EXPECT_EQ(healthURL("http://127.0.0.1:5000"), "http://127.0.0.1:5000/healthz");
    EXPECT_EQ(healthURL("http://127.0.0.1:5000/"), "http://127.0.0.1:5000/healthz");
    // The base's own path is kept. Resolving "/healthz" as a reference would lose "/base".
    EXPECT_EQ(healthURL("http://host/base"), "http://host/base/healthz");
    EXPECT_EQ(accountPollURL("http://127.0.0.1:5000"), "http://127.0.0.1:5000/drillwise/poll");
    EXPECT_EQ(windowFocusedURL("http://127.0.0.1:5000/"), "http://127.0.0.1:5000/drillwise/focus");
    EXPECT_EQ(accountConnectedOnboardingURL("http://127.0.0.1:5000"),
              "http://127.0.0.1:5000/onboarding?account=connected&message=Drillwise%20account%20connected."
              "%20Your%20existing%20data%20is%20safe%20and%20synced.");
    // Encoding works on UTF-8 bytes, so "ü" becomes two escapes, C3 and BC.
    EXPECT_EQ(percentEncodeQueryValue("a b&c=d+e/ü"), "a%20b%26c%3Dd%2Be%2F%C3%BC");
}

}  // namespace
}  // namespace drillwise::shell::core
