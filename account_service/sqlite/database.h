// A small layer over one SQLite connection for the account service's SQLite engine:
// prepared statements with bound parameters and explicit transactions. Failures raise
// StorageError (DuplicateKey for a unique-constraint violation).
//
// A Database belongs to one thread at a time.
#pragma once

#include <cstdint>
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

class Database {
  public:
    // Opens (creating) the file in WAL mode with synchronous=FULL and a 5 s busy wait.
    explicit Database(const std::string& path);
    Database(const Database&) = delete;
    // Rolls back an open transaction, then closes.
    ~Database();

    // Runs statements without parameters (schema, pragmas, BEGIN/COMMIT).
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    // One statement with parameters; the number of rows changed.
    int run(std::string_view sql, const std::vector<Param>& params = {});

    // BEGIN IMMEDIATE: takes the write lock now, so a read-modify-write in the
    // transaction cannot lose a race to another writer.
    void begin_write();
    void commit();
    // Rolls back when a transaction is open; never raises.
    void rollback() noexcept;

  private:
    sqlite3* db_ = nullptr;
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
