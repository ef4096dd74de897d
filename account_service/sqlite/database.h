// A small layer over one SQLite connection for the account service's SQLite engine:
// prepared statements with bound parameters and explicit transactions. Failures raise
// StorageError (DuplicateKey for a unique-constraint violation).
//
// A Database belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace drillwise::account_service::sqlite {

// A bound parameter: null, an integer or a text.
using Param = std::variant<std::monostate, int64_t, std::string>;

class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql);
    Statement(const Statement&) = delete;
    ~Statement();

    // Resets the statement and binds `params` to positions 1, 2, ...
    Statement& bind(const std::vector<Param>& params);
    // Advances to the next row; false when done.
    bool step();
    // Runs to completion; the number of rows changed.
    int run();
    bool is_null(int col) const;
    int64_t int64(int col) const;
    std::string text(int col) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// How long a write waits for its turn: for the writers of this process before it, then
// for the file's write lock (which another process, say the operator's add-user, may
// hold). Far longer than a write takes, so that a write refused as "not available"
// means a stuck database, never a busy one.
constexpr int WRITE_WAIT_MS = 30'000;

class Database {
  public:
    // Opens (creating) the file in WAL mode with synchronous=FULL. `writer` is the lock
    // that every connection of this process to the file shares: writers take turns on
    // it before SQLite's own lock, because waiting on it wakes the next writer as soon
    // as the previous one ends, where SQLite's busy wait polls and, with dozens of
    // writers, let some time out. It must outlive the Database.
    Database(const std::string& path, std::timed_mutex& writer);
    Database(const Database&) = delete;
    // Rolls back an open transaction, then closes.
    ~Database();

    // Runs statements without parameters (schema, pragmas, BEGIN/COMMIT).
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    // One statement with parameters; the number of rows changed.
    int run(std::string_view sql, const std::vector<Param>& params = {});

    // Takes the writer lock, then BEGIN IMMEDIATE: the write lock is held from now on,
    // so a read-modify-write in the transaction cannot lose a race to another writer.
    // Waits up to WRITE_WAIT_MS for each; raises StorageError after that.
    void begin_write();
    void commit();
    // Rolls back when a transaction is open; never raises.
    void rollback() noexcept;

  private:
    void _release_writer() noexcept;

    sqlite3* db_ = nullptr;
    std::timed_mutex& writer_;
    bool holds_writer_ = false;
};

// Rolls back on scope exit unless committed.
class WriteTransaction {
  public:
    explicit WriteTransaction(Database& db) : db_(db) { db_.begin_write(); }
    ~WriteTransaction() {
        if (!done_) db_.rollback();
    }
    void commit() {
        db_.commit();
        done_ = true;
    }

  private:
    Database& db_;
    bool done_ = false;
};

}  // namespace drillwise::account_service::sqlite
