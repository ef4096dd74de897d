// A backend killed at any moment (the shell force-quits, the machine loses power) must
// leave a database that opens, passes its integrity check, and holds each committed
// transaction whole or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "app/db.h"
#include "support/test_env.h"

using namespace drillwise;

namespace {

constexpr int ROWS_PER_TRANSACTION = 25;

// The child writes transactions of ROWS_PER_TRANSACTION problems each, tagged with the
// batch number in `category`, plus a settings write (which commits) every few batches.
[[noreturn]] void _write_forever(const std::string& path) {
    auto conn = db::connect(path);
    for (int batch = 0;; ++batch) {
        for (int i = 0; i < ROWS_PER_TRANSACTION; ++i)
            conn.execute("INSERT INTO problems (slug, title, category) VALUES (?, ?, ?)",
                         {"p-" + std::to_string(batch) + "-" + std::to_string(i), "Problem", std::to_string(batch)});
        if (batch % 3 == 0)
            db::set_setting(conn, "last_batch", std::to_string(batch));
        else
            conn.commit();
    }
}

}  // namespace

TEST(DbDurability, KillNineDuringWritesLeavesWholeTransactions) {
    drillwise::testing::TempDataDir data;
    const std::string path = (data.path() / "app.db").string();
    db::connect(path);  // schema in place before the writer starts
    std::mt19937 rng(12345);
    for (int round = 0; round < 8; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _write_forever(path);
        usleep(std::uniform_int_distribution<int>(20'000, 150'000)(rng));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        auto conn = db::connect(path);
        EXPECT_EQ(conn.scalar("PRAGMA integrity_check").as_text(), "ok") << "round " << round;
        auto partial = conn.query(
            "SELECT category, count(*) AS n FROM problems GROUP BY category HAVING n != ?", {ROWS_PER_TRANSACTION});
        EXPECT_TRUE(partial.empty()) << "round " << round << ": batch " << partial[0]["category"].as_text()
                                     << " has " << partial[0]["n"].as_int() << " rows";
        // Start the next round from an empty table so batch numbers stay unique.
        conn.execute("DELETE FROM problems");
        conn.commit();
    }
}
