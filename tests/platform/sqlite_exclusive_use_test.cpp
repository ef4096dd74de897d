// Taking a database file out of use while the process keeps opening connections: the
// replacement waits for open connections, holds new ones back, and they then open the
// file that is there afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/sqlite.h"

namespace drillwise::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ExclusiveUse : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() / ("drillwise-exclusive-" + std::to_string(std::random_device{}()));
    std::string file = (dir / "app.db").string();

    void SetUp() override {
        fs::create_directories(dir);
        make_database(file, "old");
    }
    void TearDown() override { fs::remove_all(dir); }

    static void make_database(const std::string& path, const std::string& label) {
        Connection conn(path);
        conn.execute("CREATE TABLE IF NOT EXISTS t (label TEXT)");
        conn.execute("DELETE FROM t");
        conn.execute("INSERT INTO t VALUES (?)", {label});
        conn.commit();
    }
    static std::string label(Connection& conn) { return conn.scalar("SELECT label FROM t").as_text(); }
};

TEST_F(ExclusiveUse, WaitsForOpenConnectionsOrGivesUp) {
    {
        Connection open(file);
        try {
            ExclusiveFileUse out(file, 100ms);
            ADD_FAILURE() << "taken while a connection was open";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code, 5);  // SQLITE_BUSY
        }
        // Giving up held nothing back.
        Connection another(file);
        EXPECT_EQ(label(another), "old");
    }
    // A connection that closes within the wait is waited for.
    std::thread closer([&] {
        Connection conn(file);
        std::this_thread::sleep_for(100ms);
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_NO_THROW({ ExclusiveFileUse out(file, 5s); });
    closer.join();
}

TEST_F(ExclusiveUse, NewConnectionsWaitAndThenOpenTheReplacement) {
    const std::string other = (dir / "other.db").string();
    make_database(other, "unrelated");
    make_database((dir / "next.db").string(), "new");

    std::atomic<bool> opened{false};
    std::string seen;
    std::thread reader;
    {
        ExclusiveFileUse out(file, 1s);
        reader = std::thread([&] {
            Connection conn(file);
            opened = true;
            seen = label(conn);
        });
        // Other files stay usable meanwhile.
        Connection unaffected(other);
        EXPECT_EQ(label(unaffected), "unrelated");
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(opened.load());
        fs::rename(dir / "next.db", file);
        fs::remove(file + "-wal");
        fs::remove(file + "-shm");
    }
    reader.join();
    EXPECT_EQ(seen, "new");
}

// Worker threads keep their connection open between requests; taking the file out of use
// must not wait on those idle ones, and a connection in use when it starts closes for real.
TEST_F(ExclusiveUse, KeptConnectionsOfIdleAndBusyThreadsLetGo) {
    std::atomic<int> stage{0};
    std::thread idle([&] {
        { Connection kept = Connection::open_kept(file); }  // kept for this thread, still open
        stage = 1;
        while (stage < 3) std::this_thread::sleep_for(5ms);
        Connection after = Connection::open_kept(file);
        EXPECT_FALSE(after.reused()) << "the idle thread's connection was closed";
        EXPECT_EQ(label(after), "new");
    });
    std::thread busy([&] {
        Connection conn = Connection::open_kept(file);
        while (stage < 2) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(100ms);  // still in use while the replacement waits
    });
    while (stage < 1) std::this_thread::sleep_for(5ms);
    make_database((dir / "next.db").string(), "new");
    {
        stage = 2;
        ExclusiveFileUse out(file, 5s);
        fs::rename(dir / "next.db", file);
        fs::remove(file + "-wal");
        fs::remove(file + "-shm");
    }
    stage = 3;
    busy.join();
    idle.join();
}

}  // namespace
}  // namespace drillwise::db
