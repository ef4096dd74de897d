// The SQLite engine's file: private to the service's user, and a write that waits for
// the file's write lock however long another holds it, up to its own generous wait.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "account_service/storage.h"
#include "account_service/support/engines.h"

using namespace drillwise::account_service;
using namespace drillwise::account_service::testing;

namespace {

std::string _sqlite_path() {
    std::string why;
    return fresh_database(Engine::sqlite, why).substr(std::string("sqlite://").size());
}

std::vector<PushEvent> _one_event(const std::string& id) { return {{id, "{\"event_id\":\"" + id + "\",\"payload\":{}}"}}; }

TEST(SqliteStorage, TheDatabaseAndItsWalAndShmAreCreatedPrivate) {
    const std::string path = _sqlite_path();
    mode_t before = umask(022);
    auto storage = open_storage("sqlite://" + path);
    umask(before);
    User alice = storage->create_password_user("alice", "hash");
    storage->push_events(alice.id, std::nullopt, _one_event("e1"), 1);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(stat((path + suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path + suffix;
    }
}

TEST(SqliteStorage, APushWaitsForAWriteLockHeldPastSqlitesUsualWait) {
    const std::string path = _sqlite_path();
    auto storage = open_storage("sqlite://" + path);
    User alice = storage->create_password_user("alice", "hash");
    // Another process's write (an operator's add-user on a slow disk) holds the lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread holder([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5500));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    PushResult result;
    EXPECT_NO_THROW(result = storage->push_events(alice.id, std::nullopt, _one_event("e1"), 1));
    holder.join();
    sqlite3_close(other);
    EXPECT_EQ(result.accepted, 1);
    EXPECT_EQ(storage->pull_events(alice.id, 0, 10, 1 << 20).events.size(), 1u);
}

}  // namespace
