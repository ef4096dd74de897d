// Connections kept per thread between uses, and cached statements handed out by prepare().
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "platform/sqlite.h"

namespace drillwise::db {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own with a committed, empty table t, made through an ordinary
// connection so that the thread has nothing kept for this path yet.
class KeptConnection : public ::testing::Test {
  protected:
    fs::path dir;
    std::string path;
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("drillwise-kept-" + std::to_string(rd()));
        fs::create_directories(dir);
        path = (dir / "a.db").string();
        Connection conn(path);
        conn.execute_script("CREATE TABLE t (x INTEGER)");
        conn.commit();
    }
    void TearDown() override {
        // Let go of the thread's kept connection before the file goes.
        { Connection::open_kept((dir / "other.db").string()); }
        fs::remove_all(dir);
    }
    int64_t rows(Connection& conn) { return conn.scalar("SELECT count(*) FROM t").as_int(); }
};

// The end of the block hands the connection back instead of closing it. Row 1 was committed and
// row 2 was not, so a count of 1 with no open transaction shows that the leftover work was rolled
// back before reuse.
TEST_F(KeptConnection, TheThreadGetsItBackWithoutWhatWasLeftUncommitted) {
    {
        Connection first = Connection::open_kept(path);
        EXPECT_FALSE(first.reused());
        first.execute("INSERT INTO t VALUES (1)");
        first.commit();
        first.execute("INSERT INTO t VALUES (2)");  // never committed
    }
    Connection again = Connection::open_kept(path);
    EXPECT_TRUE(again.reused());
    EXPECT_FALSE(again.in_transaction());
    EXPECT_EQ(rows(again), 1);

    // While it is out, another open gets a connection of its own.
    Connection second = Connection::open_kept(path);
    // The thread's kept connection is still held by `again`, so this one has to be new.
    EXPECT_FALSE(second.reused());
    std::thread([&] { EXPECT_FALSE(Connection::open_kept(path).reused()) << "kept per thread"; }).join();
}

TEST_F(KeptConnection, AReplacedFileIsOpenedAfresh) {
    {
        Connection first = Connection::open_kept(path);
        EXPECT_EQ(rows(first), 0);
    }
    // On Linux the kept connection would go on reading the deleted file. Reusing it by path alone
    // would count 0 rows, from the old empty table, instead of the 2 in the new file.
    fs::remove(path);
    {
        Connection fresh(path);
        fresh.execute_script("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (7); INSERT INTO t VALUES (8)");
        fresh.commit();
    }
    Connection conn = Connection::open_kept(path);
    EXPECT_FALSE(conn.reused()) << "a new file under the same name";
    EXPECT_EQ(rows(conn), 2);
}

// This process's open descriptors on `file`.
int _descriptors_on(const fs::path& file) {
    // The links in /proc/self/fd hold resolved paths, so the name is resolved too before
    // comparing. This throws if the file does not exist.
    const fs::path target = fs::canonical(file);
    int n = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor may be gone by the time its link is read. With an error code the call
        // returns an empty path, which matches nothing, instead of throwing.
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == target) ++n;
    }
    return n;
}

// The two flags put the threads in step: the worker keeps a connection and then waits, this thread
// counts and closes, and only then does the worker try again. The worker has to stay alive
// meanwhile, because what it keeps belongs to its thread.
TEST_F(KeptConnection, CloseKeptLetsGoOfTheFileInEveryThread) {
    std::mutex m;
    std::condition_variable cv;
    bool worker_keeps = false, closed = false;
    std::thread worker([&] {
        { Connection::open_kept(path); }
        {
            std::lock_guard lock(m);
            worker_keeps = true;
        }
        cv.notify_all();
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return closed; });
        EXPECT_FALSE(Connection::open_kept(path).reused()) << "the worker's was closed";
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return worker_keeps; });
    }
    auto in_use = std::make_unique<Connection>(Connection::open_kept(path));
    { Connection::open_kept(path); }  // kept by this thread while `in_use` is out
    // One kept by the worker, one kept by this thread and `in_use`. Only links to the database
    // file itself count, not those to its side files.
    EXPECT_EQ(_descriptors_on(path), 3);

    EXPECT_EQ(Connection::close_kept(), 2u);
    EXPECT_EQ(_descriptors_on(path), 1) << "only the one in use";
    EXPECT_EQ(rows(*in_use), 0) << "which still works";
    // This connection was out when close_kept() ran, so handing it back now has to close it rather
    // than keep it.
    in_use.reset();
    EXPECT_EQ(_descriptors_on(path), 0) << "closed for real, not kept";
    {
        std::lock_guard lock(m);
        closed = true;
    }
    cv.notify_all();
    worker.join();
    EXPECT_FALSE(Connection::open_kept(path).reused());
    EXPECT_TRUE(Connection::open_kept(path).reused()) << "kept again afterwards";
}

// Both loops run the same SQL text on one connection. If they shared a statement, the inner loop
// would move the outer one's cursor; the full 2 by 2 set of pairs, in order, shows that each has
// its own.
TEST(CachedStatements, TwoUsesOfOneTextAtOnceDoNotMeet) {
    Connection conn(":memory:");
    conn.execute_script("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
    const char* sql = "SELECT x FROM t ORDER BY x";
    std::vector<std::pair<int64_t, int64_t>> pairs;
    auto outer = conn.prepare(sql);
    while (outer.step()) {
        auto inner = conn.prepare(sql);  // the cached one is in use: a private copy
        while (inner.step()) pairs.emplace_back(outer.column(0).as_int(), inner.column(0).as_int());
        EXPECT_EQ(conn.query(sql).size(), 2u) << "and so does query()";
    }
    EXPECT_EQ(pairs, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
    // Handed back, reset and unbound: the next prepare starts from the first row.
    auto again = conn.prepare("SELECT x FROM t WHERE x >= ? ORDER BY x");
    // With 2 bound, the row holding 1 is filtered out and the first step lands on 2.
    again.bind({2});
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.column(0).as_int(), 2);
}

}  // namespace
}  // namespace drillwise::db
