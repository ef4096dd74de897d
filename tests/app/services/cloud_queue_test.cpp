// The change hook: nothing staged while signed out, and the background runner that only
// tries the cloud sync lock.
#include "app/services/cloud_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/db.h"
#include "support/test_env.h"

namespace drillwise::services {
namespace {

using namespace drillwise::testing;

TEST(ChangeHook, SignedOutStagesNothing) {
    TempDataDir dir;
    auto conn = dir.connect();
    _queue_cloud_sync(conn);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM cloud_sync_outbox").as_int(), 0);
    EXPECT_FALSE(conn.in_transaction());
}

TEST(ChangeHook, BackgroundExchangeGivesUpWhileAnotherRuns) {
    TempDataDir dir;
    std::atomic<int> ran{0};
    {
        std::lock_guard held(cloud_sync_lock());
        bool started = false;
        std::thread([&] { started = _background_exchange([&](db::Connection&) { ++ran; }); }).join();
        EXPECT_FALSE(started);
        EXPECT_EQ(ran, 0);
    }
    // Free again: it runs, its failure is swallowed, and the lock is released after it.
    EXPECT_TRUE(_background_exchange([&](db::Connection& c) {
        ++ran;
        c.scalar("SELECT count(*) FROM reviews");
        throw std::runtime_error("account service unreachable");
    }));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(cloud_sync_lock().try_lock());
    cloud_sync_lock().unlock();
}

}  // namespace
}  // namespace drillwise::services
