/*
 * Checks the small pieces that pages share: a category's hue, the filter for outside links, ages
 * in words, and the indicators for practice sync and account. Ages are measured from the present,
 * so those tests hold a FixedClock at noon UTC on 2026-03-10 and every expected age is counted
 * back from there. The sync tests write settings and `sync_log` rows to a temporary database and
 * read back a state and a label, while the account indicator works from JSON alone.
 */
#include "app/web/page_context.h"

#include <gtest/gtest.h>

#include "app/db.h"
#include "support/test_env.h"

namespace drillwise::web {
namespace {

using testing::FixedClock;
using testing::TempDataDir;
using testing::iso;

// The exact numbers are pinned because a change in how the hue is derived would recolour existing
// categories.
TEST(CategoryHue, StableValuesFromTheDigest) {
    EXPECT_EQ(_cat_hue("Arrays & Hashing"), 9);
    EXPECT_EQ(_cat_hue("Two Pointers"), 220);
    EXPECT_EQ(_cat_hue("Graphs"), 93);
    EXPECT_EQ(_cat_hue(""), 156);
}

// The scheme is compared without regard to case, but an accepted address is returned exactly as
// given. Anything else gives no link at all, including a leading space, a local path and an
// address that starts with "//".
TEST(ExternalLink, OnlyWebAddresses) {
    EXPECT_EQ(external_link(std::string("https://neetcode.io/problems/two-integer-sum")),
              "https://neetcode.io/problems/two-integer-sum");
    EXPECT_EQ(external_link(std::string("HTTP://leetcode.com/x")), "HTTP://leetcode.com/x");
    for (const char* bad : {"javascript:alert(1)", " javascript:alert(1)", "data:text/html,x", "//evil.example", "/local", ""})
        EXPECT_EQ(external_link(std::string(bad)), std::nullopt) << bad;
    EXPECT_EQ(external_link(std::nullopt), std::nullopt);
}

TEST(Ago, ThresholdsRoundDown) {
    FixedClock clock(iso("2026-03-10T12:00:00+00:00"));
    struct Case {
        const char* at;
        const char* want;
    };
    // The cases sit on both sides of each threshold. Minutes start at 90 seconds, where 90 / 60
    // rounds down to 1, and 86399 seconds is still 23 hours because a day needs the full 86400.
    const Case cases[] = {
        {"2026-03-10T11:58:31+00:00", "just now"},  // 89 s
        {"2026-03-10T11:58:30+00:00", "1m ago"},    // 90 s
        {"2026-03-10T11:00:01+00:00", "59m ago"},   // 3599 s
        {"2026-03-10T11:00:00+00:00", "1h ago"},
        {"2026-03-09T12:00:01+00:00", "23h ago"},
        {"2026-03-09T12:00:00+00:00", "1d ago"},
        {"2026-03-01T12:00:00+00:00", "9d ago"},
        {"2026-03-10T13:00:00+00:00", "just now"},  // in the future
        {"2026-03-10T07:00:00-05:00", "just now"},  // the same instant, another offset
        {"2026-03-10T10:00:00", "2h ago"},          // no offset counts as UTC
    };
    for (const auto& c : cases) EXPECT_EQ(_ago(std::string(c.at)), c.want) << c.at;
    // A missing or empty time gives an empty text, but one that cannot be read throws.
    EXPECT_EQ(_ago(std::nullopt), "");
    EXPECT_EQ(_ago(std::string()), "");
    EXPECT_THROW(_ago(std::string("yesterday")), BadTimestamp);
}

class SyncIndicator : public ::testing::Test {
  protected:
    TempDataDir dir;
    db::Connection conn = dir.connect();
    FixedClock clock{iso("2026-03-10T12:00:00+00:00")};

    void log(const char* status, const char* started, std::optional<std::string> finished) {
        conn.execute("INSERT INTO sync_log (started_at, finished_at, status) VALUES (?, ?, ?)",
                     {started, finished, status});
        conn.commit();
    }
};

// A stored "0" counts the same as a setting that was never written: not connected.
TEST_F(SyncIndicator, ActiveSourcePrefersNeetCode) {
    EXPECT_EQ(active_source(conn), std::nullopt);
    db::set_setting(conn, "leetcode_connected", "1");
    EXPECT_EQ(active_source(conn), "leetcode");
    db::set_setting(conn, "neetcode_connected", "1");
    EXPECT_EQ(active_source(conn), "neetcode");
    db::set_setting(conn, "neetcode_connected", "0");
    EXPECT_EQ(active_source(conn), "leetcode");
}

TEST_F(SyncIndicator, FollowsTheNewestSyncRow) {
    log("ok", "2026-03-09T12:00:00+00:00", "2026-03-09T12:01:00+00:00");
    auto off = _sync_status(conn);
    EXPECT_EQ(off.state, "off");  // rows exist, but nothing is connected
    EXPECT_EQ(off.label, "NeetCode: not connected");

    db::set_setting(conn, "neetcode_connected", "1");
    // Removes the earlier row so that a connected source with no sync at all can be seen.
    conn.execute("DELETE FROM sync_log");
    conn.commit();
    auto never = _sync_status(conn);
    EXPECT_EQ(never.state, "warn");
    EXPECT_EQ(never.label, "NeetCode: never synced");

    log("running", "2026-03-10T09:00:00+00:00", std::nullopt);
    auto running = _sync_status(conn);
    EXPECT_EQ(running.state, "ok");
    EXPECT_EQ(running.label, "NeetCode: synced 3h ago");  // the age of its start

    log("error", "2026-03-10T11:00:00+00:00", "2026-03-10T11:30:00+00:00");
    EXPECT_EQ(_sync_status(conn).state, "err");
    EXPECT_EQ(_sync_status(conn).label, "NeetCode: sync failed");

    // The age runs from the finish at 11:58, not the start at 11:50, which would read 10m.
    log("partial", "2026-03-10T11:50:00+00:00", "2026-03-10T11:58:00+00:00");
    EXPECT_EQ(_sync_status(conn).label, "NeetCode: synced 2m ago");

    db::set_setting(conn, "neetcode_connected", "0");
    db::set_setting(conn, "leetcode_connected", "1");
    // The same row now appears under the other name, since the label follows the connected source
    // and the row names none.
    EXPECT_EQ(_sync_status(conn).label, "LeetCode: synced 2m ago");
}

TEST(AccountIndicator, NamesTheAccountAndSaysWhetherItIsInStep) {
    FixedClock clock(iso("2026-03-10T12:00:00+00:00"));
    struct Case {
        nlohmann::json status;
        std::string state, label;
    };
    // A null status and a disconnected account both give an empty indicator. An error outranks the
    // time of the last sync, so the last case is "err" although that sync is only 30 seconds old.
    const std::vector<Case> cases = {
        {{{"connected", false}}, "", ""},
        {nullptr, "", ""},
        {{{"connected", true}, {"last_sync_at", nullptr}, {"last_sync_error", nullptr}}, "warn", "Account: not synced yet"},
        {{{"connected", true}, {"last_sync_at", "2026-03-10T11:58:00+00:00"}, {"last_sync_error", nullptr}},
         "ok", "Account: in step 2m ago"},
        {{{"connected", true}, {"last_sync_at", "2026-03-10T11:59:30+00:00"}, {"last_sync_error", "Could not reach"}},
         "err", "Account: not in step"},
    };
    for (const auto& c : cases) {
        const SyncStatus pill = account_pill(c.status);
        EXPECT_EQ(pill.state, c.state) << c.status.dump();
        EXPECT_EQ(pill.label, c.label) << c.status.dump();
    }
}

}  // namespace
}  // namespace drillwise::web
