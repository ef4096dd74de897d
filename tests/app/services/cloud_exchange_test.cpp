// The account exchange object: nothing staged while signed out, the background attempt
// that only tries the lock and never runs beside another exchange, and the schedule it
// keeps (the interval after a success, growing waits after failures).
#include "app/services/cloud_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/db.h"
#include "app/services/cloud/sync_state.h"
#include "app/services/cloud/token.h"
#include "support/git_repo.h"
#include "support/sync_fixture.h"
#include "support/test_env.h"

namespace drillwise::services {
namespace {

using namespace drillwise::testing;
using namespace std::chrono_literals;

void _sign_in(db::Connection& conn) {
    cloud::store_token("tok");
    cloud::set_json_state(conn, "account", {{"id", "u1"}});
    conn.commit();
}

int _seconds_until(CloudExchange::Clock::time_point t) {
    return int(std::chrono::round<std::chrono::seconds>(t - CloudExchange::Clock::now()).count());
}

TEST(CloudExchange, SignedOutTheChangeHookStagesNothing) {
    TempDataDir dir;
    auto conn = dir.connect();
    cloud_exchange().local_change(conn);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM cloud_sync_outbox").as_int(), 0);
    EXPECT_FALSE(conn.in_transaction());
}

TEST(CloudExchange, ABackgroundAttemptNeverRunsBesideAnother) {
    TempDataDir dir;
    auto conn = dir.connect();
    _sign_in(conn);
    CloudExchange exchange;
    std::atomic<int> ran{0};
    auto count = [&](db::Connection&, bool) { ++ran; };

    // Held by a paused action (an import, a wipe): the attempt gives up at once.
    exchange.while_paused([&] {
        auto outcome = std::async(std::launch::async, [&] { return exchange.background_once(count); }).get();
        EXPECT_EQ(outcome, CloudExchange::Outcome::busy);
        return 0;
    });
    EXPECT_EQ(ran, 0);

    // Free again: it runs; its failure is swallowed and counted.
    EXPECT_EQ(exchange.background_once(count), CloudExchange::Outcome::ran);
    EXPECT_EQ(exchange.background_once([&](db::Connection& c, bool) {
        c.scalar("SELECT count(*) FROM reviews");
        throw std::runtime_error("account service unreachable");
    }),
              CloudExchange::Outcome::failed);
    EXPECT_EQ(ran, 1);
    // And the lock is free after it: a paused action gets it at once.
    EXPECT_EQ(exchange.while_paused([] { return 7; }), 7);
}

TEST(CloudExchange, SignedOutTheBackgroundAttemptRunsNothing) {
    TempDataDir dir;
    CloudExchange exchange;
    int ran = 0;
    EXPECT_EQ(exchange.background_once([&](db::Connection&, bool) { ++ran; }), CloudExchange::Outcome::signed_out);
    EXPECT_EQ(ran, 0);
}

TEST(CloudExchange, FailuresWaitLongerEachTimeAndASuccessGoesBackToTheInterval) {
    TempDataDir dir;
    auto conn = dir.connect();
    _sign_in(conn);
    db::set_setting(conn, "cloud_sync_interval_s", "45");
    CloudExchange exchange;
    auto fail = [](db::Connection&, bool) { throw std::runtime_error("down"); };
    const std::vector<int> waits = {5, 10, 20, 40, 80, 160, 300, 300};
    for (int expected : waits) {
        EXPECT_EQ(exchange.background_once(fail), CloudExchange::Outcome::failed);
        EXPECT_EQ(exchange.retry_wait_s(), expected);
        EXPECT_NEAR(_seconds_until(exchange.next_due()), expected, 1);
    }
    EXPECT_EQ(exchange.background_once([](db::Connection&, bool) {}), CloudExchange::Outcome::ran);
    EXPECT_EQ(exchange.retry_wait_s(), 0);
    EXPECT_NEAR(_seconds_until(exchange.next_due()), 45, 1);
}

TEST(CloudExchange, StagesOnlyWhenSomethingWasWrittenSinceTheLastExchange) {
    TempDataDir dir;
    auto conn = dir.connect();
    _sign_in(conn);
    CloudExchange exchange;
    std::vector<bool> staged;
    // All attempts on one thread, as on the background thread: a connection is kept for
    // its thread between uses. The write comes from another thread's connection.
    std::thread([&] {
        auto once = [&] { exchange.background_once([&](db::Connection&, bool stage) { staged.push_back(stage); }); };
        once();  // the first one stages
        once();  // nothing written since: a pull only
        std::thread([] {
            auto other = db::connect();
            db::set_setting(other, "deadline", "2027-03-01");
        }).join();
        once();  // stages
        once();  // quiet again
    }).join();
    EXPECT_EQ(staged, (std::vector<bool>{true, false, true, false}));
}

// The quick check runs on the background thread's own connection, whose commits do not
// move its data version: what it recorded is staged by the next exchange all the same.
TEST(CloudExchange, WhatAQuickCheckRecordedIsStagedByTheNextExchange) {
    TempDataDir dir;
    auto conn = dir.connect();
    _sign_in(conn);
    add_problem(conn, "two-sum");
    conn.commit();
    GitRepo repo(dir.path() / "origin");
    repo.commit("Add: two-sum - submission-1", "2026-03-01T08:59:00+00:00");
    db::set_setting(conn, "github_repo_url", repo.path().string());
    CloudExchange exchange;
    std::vector<bool> staged;
    std::vector<bool> wrote;
    std::thread([&] {
        auto once = [&] { exchange.background_once([&](db::Connection&, bool stage) { staged.push_back(stage); }); };
        once();
        once();
        wrote.push_back(exchange.quick_check_once());
        once();
        wrote.push_back(exchange.quick_check_once());  // within two minutes: reads nothing
        once();
    }).join();
    EXPECT_EQ(wrote, (std::vector<bool>{true, false}));
    EXPECT_EQ(staged, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(count_rows(conn, "submissions"), 1);
}

TEST(CloudExchange, StopEndsTheBackgroundThreadPromptly) {
    TempDataDir dir;
    CloudExchange exchange;
    exchange.start();
    std::this_thread::sleep_for(50ms);
    const auto before = CloudExchange::Clock::now();
    exchange.stop();
    EXPECT_LT(CloudExchange::Clock::now() - before, 1s);
}

}  // namespace
}  // namespace drillwise::services
