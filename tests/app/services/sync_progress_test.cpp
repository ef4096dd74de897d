/*
 * Exercises the record through which a running sync reports its phase and learns that it should
 * stop. begin opens a run and drops any older stop request, update stores the values and then
 * throws SyncCancelled if a stop is pending, and end closes the run. The cases use a local
 * SyncProgress, except for one block with SyncProgressSession, which drives the process-wide
 * record for the length of a scope.
 */
#include "app/services/sync_progress.h"

#include <gtest/gtest.h>

using namespace drillwise;
using namespace drillwise::services;
using providers::SyncCancelled;

TEST(SyncProgress, IdleRecordIgnoresUpdatesAndStopRequests) {
    SyncProgress p;
    // With no run begun there is nothing to stop, so the request is refused and later updates
    // neither store nor throw.
    EXPECT_FALSE(p.request_cancel());
    EXPECT_NO_THROW(p.update("Saving results\u2026", 1, 2, "x"));
    auto s = p.snapshot();
    EXPECT_FALSE(s.active);
    EXPECT_FALSE(s.cancelling);
    EXPECT_EQ(s.phase, "");
}

TEST(SyncProgress, StopRequestRaisesAtEachUpdateUntilCleared) {
    SyncProgress p;
    p.begin("NeetCode sync");
    EXPECT_EQ(p.snapshot().phase, "Starting\u2026");
    p.update("Fetching submission history\u2026", 2, 5, "two sum");
    auto stop = p.stop_check();  // what a provider asks while it waits on a site
    EXPECT_FALSE(stop());
    EXPECT_TRUE(p.request_cancel());
    EXPECT_TRUE(stop());
    try {
        p.update("Fetching submission history\u2026", 3, 5, "valid anagram");
        FAIL() << "expected SyncCancelled";
    } catch (const SyncCancelled& e) {
        EXPECT_STREQ(e.what(), "Sync stopped by user.");
    }
    // The values were stored before the raise.
    auto s = p.snapshot();
    EXPECT_EQ(s.current, 3);
    EXPECT_EQ(s.detail, "valid anagram");
    EXPECT_TRUE(s.cancelling);
    // The request stays pending after it has thrown once, so code that swallows one SyncCancelled
    // is stopped again at its next update, until clear_cancel.
    EXPECT_THROW(p.update("Saving results\u2026"), SyncCancelled);
    EXPECT_EQ(p.snapshot().total, 0);  // a phase alone resets the counts

    p.clear_cancel();
    EXPECT_FALSE(stop());
    EXPECT_NO_THROW(p.update("Saving results\u2026"));

    // A stop request left from before does not reach the next sync.
    p.request_cancel();
    p.begin("LeetCode sync");
    EXPECT_NO_THROW(p.update("Opening LeetCode\u2026"));
}

TEST(SyncProgress, EndKeepsTheLastPhaseVisible) {
    SyncProgress p;
    {
        SyncProgressSession session("NeetCode sync");  // the process-wide record
        EXPECT_TRUE(sync_progress().snapshot().active);
    }
    EXPECT_FALSE(sync_progress().snapshot().active);

    p.begin("LeetCode sync");
    p.update("Importing submission history\u2026", 0, 0, "40 submissions \u00b7 page 2");
    p.request_cancel();
    p.end();
    auto s = p.snapshot();
    EXPECT_FALSE(s.active);
    EXPECT_FALSE(s.cancelling);
    EXPECT_EQ(s.phase, "Importing submission history\u2026");
    EXPECT_EQ(s.detail, "40 submissions \u00b7 page 2");
    // Both sides are compared as dumped text, so the order of the keys counts too; ordered_json
    // keeps them as written.
    EXPECT_EQ(s.to_json().dump(), nlohmann::ordered_json::parse(
                                      R"({"active": false, "label": "LeetCode sync",
                                      "phase": "Importing submission history\u2026", "detail": "40 submissions \u00b7 page 2",
                                      "current": 0, "total": 0, "cancelling": false})")
                                      .dump());
    s.phase = "changed";
    EXPECT_EQ(p.snapshot().phase, "Importing submission history\u2026");  // a copy
}
