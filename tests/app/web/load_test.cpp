// The backend under load and under kill -9, briefly (bench/rating_soak runs the long
// versions): many clients rating and loading pages at once lose nothing and fail
// nothing, and a backend killed in the middle of ratings keeps every rating it
// acknowledged and a database that passes its integrity check.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <thread>

#include "app/db.h"
#include "support/app_server.h"
#include "support/rating_load.h"
#include "support/server_process.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::web {
namespace {

using namespace drillwise::testing;

std::vector<int64_t> _problems(TempDataDir& data, int n) {
    auto conn = data.connect();
    std::vector<int64_t> ids;
    for (int i = 0; i < n; ++i) ids.push_back(add_problem(conn, {.slug = "p" + std::to_string(i)}));
    conn.commit();
    return ids;
}

TEST(Load, ManyClientsRatingAtOnceLoseNothingAndFailNothing) {
    TempDataDir data;
    const auto ids = _problems(data, 12);
    AppServer app;
    const auto result = run_rating_load(app.port(), ids, 16, 3.0);
    EXPECT_GT(result.ratings_ok, 16);
    EXPECT_EQ(result.ratings_failed, 0) << (result.failures.empty() ? "" : result.failures.front());
    EXPECT_EQ(result.pages_failed, 0);
    auto conn = data.connect();
    EXPECT_EQ(rating_faults(conn, result.acknowledged), std::vector<std::string>{});
}

TEST(Load, KillNineDuringRatingsKeepsEveryAcknowledgedRating) {
    TempDataDir data;
    const auto ids = _problems(data, 6);
    std::set<std::string> acknowledged;
    std::mt19937 rng(99);
    for (int round = 0; round < 3; ++round) {
        const int port = free_port();
        ServerProcess server({{"TALLOWAY_DATA", data.path().string()},
                              {"TALLOWAY_PORT", std::to_string(port)},
                              {"DRILLWISE_PARENT_WATCHDOG", "0"}});
        ASSERT_TRUE(server.wait_healthy(port)) << server.output();
        // The kill lands while the clients are still rating.
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 900)(rng)));
            server.kill_now(SIGKILL);
        });
        auto result = run_rating_load(port, ids, 6, 1.5, uint64_t(round));
        killer.join();
        server.wait_exit();
        acknowledged.insert(result.acknowledged.begin(), result.acknowledged.end());
        auto conn = data.connect();
        EXPECT_EQ(conn.scalar("PRAGMA integrity_check").as_text(), "ok");
        EXPECT_EQ(rating_faults(conn, acknowledged), std::vector<std::string>{}) << "round " << round;
    }
    EXPECT_FALSE(acknowledged.empty());
}

}  // namespace
}  // namespace drillwise::web
