// A group of reads in one read transaction, never ending a transaction it did not open.
#include "app/scheduler/read_snapshot.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace drillwise::scheduler {
namespace {

TEST(ReadSnapshot, OpensAndEndsItsOwnReadTransactionOnly) {
    testing::TempDataDir dir;
    auto conn = dir.connect();
    ASSERT_FALSE(conn.in_transaction());
    {
        ReadSnapshot snapshot(conn);
        EXPECT_TRUE(conn.in_transaction());
        conn.query("SELECT * FROM problems");
    }
    EXPECT_FALSE(conn.in_transaction());

    // The caller's uncommitted write stays pending, and stays the caller's to commit.
    conn.execute("INSERT INTO settings (key, value) VALUES ('k', 'v')");
    { ReadSnapshot snapshot(conn); }
    EXPECT_TRUE(conn.in_transaction());
    conn.commit();
    auto other = dir.connect();
    EXPECT_EQ(other.scalar("SELECT value FROM settings WHERE key = 'k'").as_text(), "v");
}

}  // namespace
}  // namespace drillwise::scheduler
