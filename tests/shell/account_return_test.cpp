// The sign-in return: which links count, and the poll state machine's attempts.
#include <gtest/gtest.h>

#include "core/account_return.h"

namespace drillwise::shell::core {
namespace {

TEST(AccountReturn, AcceptsOnlyTheReturnLink) {
    EXPECT_TRUE(isAccountReturnLink("drillwise://account/connected"));
    EXPECT_TRUE(isAccountReturnLink("drillwise://account/connected?state=x#f"));
    for (const char* url : {"drillwise://account/other", "drillwise://settings/connected", "drillwise://account",
                            "drillwise:account/connected", "https://account/connected", "DRILLWISE://account/connected",
                            "drillwise://account/connected/"})
        EXPECT_FALSE(isAccountReturnLink(url)) << url;

    AccountReturn r;
    EXPECT_FALSE(r.acceptLinks({"drillwise://account/other", "file:///tmp/x"}));
    EXPECT_FALSE(r.pending());
    EXPECT_TRUE(r.acceptLinks({"https://x/", "drillwise://account/connected", "drillwise://account/connected"}));
    EXPECT_TRUE(r.pending());
}

TEST(AccountReturn, PollAnswers) {
    EXPECT_TRUE(pollAnswerSaysConnected(R"({"status": "connected", "account": {}, "sync": null})"));
    for (const char* body : {R"({"status": "pending", "slow_down": false})", R"({"status": "error", "error": "x"})",
                             R"({"detail": "Bad Request"})", R"(["connected"])", R"({"status": true})", "", "<html>"})
        EXPECT_FALSE(pollAnswerSaysConnected(body)) << body;
}

TEST(AccountReturn, DeepLinkGivesExactlyTwentyRequestsThenOneMorePerActivation) {
    AccountReturn r;
    ASSERT_TRUE(r.acceptLinks({"drillwise://account/connected"}));
    int sent = 0;
    bool send = r.poll(true, true);
    while (send) {
        ++sent;
        // The activation that the link itself causes finds the first request in flight
        // and adds nothing.
        if (sent == 1) {
            EXPECT_FALSE(r.poll(false, true));
            EXPECT_EQ(r.attempts(), 19);
        }
        auto next = r.answer(false);
        send = next == AccountReturn::Next::pollAgainLater && r.retry(true);
    }
    EXPECT_EQ(sent, 20);
    EXPECT_TRUE(r.pending());
    EXPECT_EQ(r.attempts(), 0);

    ASSERT_TRUE(r.checkOnActivation(true));
    EXPECT_FALSE(r.checkOnActivation(false));  // no page loaded: no request
    ASSERT_TRUE(r.poll(false, true));
    EXPECT_EQ(r.answer(false), AccountReturn::Next::stop);

    ASSERT_TRUE(r.poll(false, true));
    EXPECT_EQ(r.answer(true), AccountReturn::Next::showOnboarding);
    EXPECT_FALSE(r.pending());
    EXPECT_FALSE(r.checkOnActivation(true));
}

TEST(AccountReturn, LinkBeforeTheBackendIsReadyMakesOneChainOnceItIs) {
    AccountReturn r;
    r.acceptLinks({"drillwise://account/connected"});
    EXPECT_FALSE(r.poll(true, false));
    EXPECT_EQ(r.attempts(), 20);
    EXPECT_TRUE(r.pollWhenReady());
    ASSERT_TRUE(r.poll(true, true));
    EXPECT_EQ(r.attempts(), 19);
    // While the chain waits for its next step, an activation or another link sends
    // nothing of its own: there is one chain, and it counts down once.
    ASSERT_EQ(r.answer(false), AccountReturn::Next::pollAgainLater);
    EXPECT_FALSE(r.poll(false, true));
    EXPECT_FALSE(r.poll(true, true));
    EXPECT_EQ(r.attempts(), 20);
    ASSERT_TRUE(r.retry(true));
    EXPECT_EQ(r.attempts(), 19);
    EXPECT_FALSE(r.retry(true));  // a second timer of the same step finds the request in flight
    // A second link during the chain raises the count back to twenty; the chain goes on.
    r.answer(false);
    ASSERT_TRUE(r.retry(true));
    EXPECT_EQ(r.attempts(), 18);
    r.acceptLinks({"drillwise://account/connected"});
    EXPECT_FALSE(r.poll(true, true));
    EXPECT_EQ(r.attempts(), 20);
    EXPECT_TRUE(r.inFlight());
}

}  // namespace
}  // namespace drillwise::shell::core
