// The browse routes in the real server: every page answers on an empty database, and the
// old progress address redirects for good.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>

#include "support/server_process.h"

using drillwise::testing::free_port;
using drillwise::testing::ServerProcess;
namespace fs = std::filesystem;

TEST(BrowseRoutes, PagesAnswerAndAnalyticsMovedToProgress) {
    const int port = free_port();
    // The process id keeps test processes running at the same time out of each other's data.
    const fs::path data = fs::temp_directory_path() / ("drillwise-browse-" + std::to_string(getpid()));
    // Clears what an earlier run with the same id may have left, so that the server starts on an
    // empty database.
    fs::remove_all(data);
    {
        // The inner block ends the server's lifetime before its data directory is removed below.
        ServerProcess server({{"TALLOWAY_PORT", std::to_string(port)}, {"TALLOWAY_DATA", data.string()},
                              {"DRILLWISE_PARENT_WATCHDOG", "0"}});
        ASSERT_TRUE(server.wait_healthy(port)) << server.output();
        httplib::Client cli("127.0.0.1", port);

        auto moved = cli.Get("/analytics");
        ASSERT_TRUE(moved);
        // The client does not follow redirects by default, so the 308 itself is seen here.
        EXPECT_EQ(moved->status, 308);
        EXPECT_EQ(moved->get_header_value("Location"), "/progress");

        // An unknown sort and direction must still give a page, not an error.
        for (const char* path : {"/reviews", "/reviews?sort=bogus&dir=up", "/problems", "/problems?flt=solved",
                                 "/animations", "/calendar", "/progress"}) {
            auto res = cli.Get(path);
            ASSERT_TRUE(res) << path;
            EXPECT_EQ(res->status, 200) << path << "\n" << res->body << server.output();
            EXPECT_NE(res->get_header_value("Content-Type").find("text/html"), std::string::npos) << path;
            // The closing quote is left out so that further classes may follow topnav.
            EXPECT_NE(res->body.find("class=\"topnav"), std::string::npos) << path;
        }
    }
    fs::remove_all(data);
}
