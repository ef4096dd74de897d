// A thin layer over SQLite with the transaction model the whole backend relies on: the
// first write statement on a connection opens a transaction, commit() ends it, and a
// connection closed without a commit discards its uncommitted writes. A change that
// reads what it is about to write takes the write lock first with begin_write().
//
// A Connection belongs to one thread at a time; open one per request or background task.
// It keeps the statements that execute, query and scalar prepare, so a statement run in
// a loop is compiled once per connection.
//
// Writers take turns inside the process: a write transaction holds the file's writer
// lock (one per database file, shared by every connection of the process) from its
// first write, or begin_write(), to its end, and waits for it up to the busy time-out.
// Waiting on that lock wakes a writer as soon as the previous one ends, where SQLite's
// own busy wait polls and, with many writers, lets some time out.
//
// A file can be taken out of use whole (ExclusiveFileUse), so that it can be replaced
// while the server runs: no connection of the process has it open meanwhile, and new
// connections wait until it is back.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace drillwise::db {

// Any SQLite failure: a constraint, a locked database after the busy wait, bad SQL.
struct DbError : std::runtime_error {
    int code;
    DbError(int sqlite_code, const std::string& what) : std::runtime_error(what), code(sqlite_code) {}
};

// One SQL value. Blobs are not used by the schema and read back as text.
class Value {
  public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(std::nullopt_t) {}
    Value(int v) : v_(int64_t(v)) {}
    Value(long v) : v_(int64_t(v)) {}
    Value(long long v) : v_(int64_t(v)) {}
    Value(bool v) : v_(int64_t(v ? 1 : 0)) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    template <class T>
    Value(const std::optional<T>& v) {
        if (v) *this = Value(*v);
    }

    bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
    bool is_int() const { return std::holds_alternative<int64_t>(v_); }
    bool is_real() const { return std::holds_alternative<double>(v_); }
    bool is_text() const { return std::holds_alternative<std::string>(v_); }

    // Integer value; a real is truncated; null or text raise DbError.
    int64_t as_int() const;
    // Real value; an integer is widened; null or text raise DbError.
    double as_real() const;
    // Text value; raise DbError unless the value is text.
    const std::string& as_text() const;
    // Text or nullopt for null (numbers are not converted).
    std::optional<std::string> opt_text() const;
    std::optional<int64_t> opt_int() const;
    // Text, or "" for null.
    std::string text_or_empty() const;

    bool operator==(const Value&) const = default;
    const std::variant<std::monostate, int64_t, double, std::string>& raw() const { return v_; }

  private:
    std::variant<std::monostate, int64_t, double, std::string> v_;
};

// One result row; columns by index or by name (names as the query's result columns).
class Row {
  public:
    Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
        : names_(std::move(names)), values_(std::move(values)) {}
    const Value& operator[](size_t i) const { return values_.at(i); }
    // Raises std::out_of_range naming the column when the query has no such column.
    const Value& operator[](std::string_view name) const;
    bool has(std::string_view name) const;
    size_t size() const { return values_.size(); }
    const std::vector<std::string>& names() const { return *names_; }
    const std::vector<Value>& values() const { return values_; }

  private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<Value> values_;
};

class Connection;

// Use of one database file by this process, counted per file: every Connection counts
// from before SQLite opens the file until after SQLite has closed it (sqlite.cpp); a
// connection kept for its thread between uses still counts.
struct FileUse;

// A prepared statement for loops that run one statement many times. Statements made by
// Connection::prepare come from the connection's cache: ending one resets it for the
// next prepare of the same text rather than compiling it again.
class Statement {
  public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();
    // Clears earlier bindings and binds these (1-based positions in order).
    void bind(std::initializer_list<Value> params);
    void bind(const std::vector<Value>& params);
    // Runs to completion, discarding rows; returns the number of changed rows.
    int run();
    // Advances to the next row; false when done.
    bool step();
    Value column(int i) const;
    // The column's text without a copy, for loops over many rows: valid until the next
    // step(), reset() or the statement's end. nullopt unless the value is text.
    std::optional<std::string_view> column_text(int i) const;
    int column_count() const;
    void reset();

  private:
    friend class Connection;
    Statement(Connection* conn, sqlite3_stmt* stmt, bool* lent = nullptr) : conn_(conn), stmt_(stmt), lent_(lent) {}
    void _release();
    Connection* conn_;
    sqlite3_stmt* stmt_;
    bool* lent_;  // the cache's mark while this statement is in use; null when not cached
};

class Connection {
  public:
    // Opens (creating when missing) the file; busy wait 5 s, foreign keys on.
    // Raises DbError when the file cannot be opened.
    explicit Connection(const std::string& path);

    // The same, but when it closes the connection stays open for this thread, and the
    // thread's next open_kept of the same file takes it back with its prepared statements
    // instead of opening the file and reading its schema again, which costs a few hundred
    // microseconds per request. Closing still rolls back anything uncommitted first, so
    // the next user starts outside any transaction. A thread keeps one connection; it is
    // handed back only while `path` still names the file it opened (same device and
    // inode), so a file deleted or replaced meanwhile is opened afresh. Raises as the
    // constructor.
    static Connection open_kept(const std::string& path);
    // Closes the connections every thread keeps, and makes those in use now close for
    // real when they close instead of being kept, so no connection stays open on any
    // file once the callers in flight are done: for taking a database file out of use
    // (replacing or deleting it). Returns how many kept connections it closed. Callers
    // that open connections later keep them again. Thread-safe.
    static size_t close_kept();
    // Closes the connection this thread keeps, if any, so that its page cache and
    // prepared statements go back to the allocator: for a thread that may stay idle a
    // while. Its next open_kept opens the file afresh. Thread-safe.
    static void close_kept_here();
    // True when this connection was taken back from the thread's keeping.
    bool reused() const { return reused_; }
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    // Rolls back anything uncommitted, then closes.
    ~Connection();

    // Runs one statement with bound parameters; returns the number of changed rows.
    int execute(std::string_view sql, std::initializer_list<Value> params = {});
    int execute(std::string_view sql, const std::vector<Value>& params);
    // Runs a script of several statements without parameters (schema text).
    void execute_script(std::string_view sql);
    std::vector<Row> query(std::string_view sql, std::initializer_list<Value> params = {});
    std::vector<Row> query(std::string_view sql, const std::vector<Value>& params);
    std::optional<Row> query_one(std::string_view sql, std::initializer_list<Value> params = {});
    std::optional<Row> query_one(std::string_view sql, const std::vector<Value>& params);
    // First column of the first row; a null Value when there is no row.
    Value scalar(std::string_view sql, std::initializer_list<Value> params = {});
    Statement prepare(std::string_view sql);

    // Opens a transaction that holds the database's write lock from now on (BEGIN
    // IMMEDIATE, waiting up to the busy time-out for another writer), so that nothing the
    // caller reads next can change before its writes commit. Take it before reading the
    // state a change is computed from, and read the clock after it. Raises DbError when
    // the lock cannot be had, std::logic_error when a transaction is already open (its
    // reads may be stale already).
    void begin_write();
    // Ends the open transaction, if any, making its writes durable.
    void commit();
    // Discards the open transaction, if any.
    void rollback();
    bool in_transaction() const;
    int64_t last_insert_rowid() const;

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

  private:
    friend class Statement;
    class Cached;
    // A compiled statement of the cache, finalized when the connection closes; `lent`
    // while a Statement of prepare() uses it.
    struct CacheEntry {
        sqlite3_stmt* stmt = nullptr;
        bool lent = false;
    };
    void _begin_if_needed(sqlite3_stmt* stmt);
    bool _step(sqlite3_stmt* stmt);
    CacheEntry& _cached(std::string_view sql);
    bool _any_lent() const;
    std::vector<Row> _collect(sqlite3_stmt* stmt);
    void _begin(const char* how);
    void _release_writer();
    void _close();
    void _leave_file();
    struct Kept;
    struct KeptSlot;
    static KeptSlot& _kept_slot();
    static std::set<KeptSlot*>& _kept_slots();
    Connection() = default;
    sqlite3* db_ = nullptr;
    std::string path_;
    bool keep_ = false;    // kept for the thread when closed
    bool reused_ = false;  // taken back from the thread's keeping
    uint64_t kept_round_ = 0;  // close_kept's count when opened; kept only while unchanged
    std::unordered_map<std::string, CacheEntry> cache_;  // SQL text -> its statement
    std::shared_ptr<std::timed_mutex> writer_;  // the file's writer lock
    bool holds_writer_ = false;
    std::shared_ptr<FileUse> use_;  // counts this connection as open on its file
};

// Takes a database file out of use by the whole process, for replacing it (its -wal and
// -shm files included) while the server runs. While the object lives, no Connection of
// this process has the file open (connections kept for their threads are closed, see
// close_kept): a Connection constructed meanwhile waits (up to 30
// seconds, then raises DbError with SQLITE_BUSY) until the object is gone, and then opens
// whatever file is at the path. Connections to other files are not affected.
// Connections of other processes are not seen. Thread-safe; a thread must not hold a
// Connection to the file while it constructs one (it would wait for itself until the
// time-out).
class ExclusiveFileUse {
  public:
    // Waits until no Connection of the process has the file at `path` open, holding back
    // new ones meanwhile. Raises DbError (SQLITE_BUSY) when some are still open after
    // `timeout`; the held-back connections then proceed and nothing is held.
    ExclusiveFileUse(const std::string& path, std::chrono::milliseconds timeout);
    // Lets waiting connections open the file.
    ~ExclusiveFileUse();
    ExclusiveFileUse(const ExclusiveFileUse&) = delete;
    ExclusiveFileUse& operator=(const ExclusiveFileUse&) = delete;

  private:
    std::shared_ptr<FileUse> use_;
};

// Copies the whole database of `source` into the file `target_path` (created when
// missing, overwritten otherwise) with SQLite's online backup, in one step: the copy is
// what one read transaction of `source` sees, so it is consistent while other
// connections keep writing (in WAL mode they are not held up meanwhile). Retries while
// either side is busy, up to the busy time-out. `source` must have no transaction open.
// Raises DbError.
void backup_database(Connection& source, const std::string& target_path);

// SQLite's own short text for a result code ("file is not a database").
std::string describe_result_code(int sqlite_code);

// Runs `change()` inside one transaction that holds the write lock from the start
// (begin_write) and commits it; when `change` raises, rolls back and raises on, so
// nothing of a failed change stays. Returns what `change` returns.
template <class F>
auto in_write_transaction(Connection& conn, F&& change) -> decltype(change()) {
    conn.begin_write();
    try {
        if constexpr (std::is_void_v<decltype(change())>) {
            change();
            conn.commit();
        } else {
            auto result = change();
            conn.commit();
            return result;
        }
    } catch (...) {
        conn.rollback();
        throw;
    }
}

}  // namespace drillwise::db
