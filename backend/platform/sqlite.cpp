#include "platform/sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace drillwise::db {

struct FileUse {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t open = 0;        // connections of the process that have the file open
    bool exclusive = false;  // an ExclusiveFileUse holds the file or waits for it
};

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;
// How long a new connection waits for a file taken out of use to come back. A
// replacement holds it for a moment; this only bounds a wait that went wrong.
constexpr std::chrono::seconds HELD_BACK_TIMEOUT{30};

// The key of a database file in the use registry: its absolute, normalised path, or ""
// for databases that are no file of their own (":memory:", URIs, temporary ones).
std::string _use_key(const std::string& path) {
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return {};
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) return path;
    return full.lexically_normal().string();
}

// The use count of each database file, by key; an entry lives while anyone holds it.
std::shared_ptr<FileUse> _file_use(const std::string& key) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::weak_ptr<FileUse>> registry;
    std::lock_guard lock(registry_mutex);
    auto& slot = registry[key];
    auto use = slot.lock();
    if (!use) {
        use = std::make_shared<FileUse>();
        slot = use;
    }
    return use;
}

// The writer lock of each database file the process has opened, by the file's full name.
std::shared_ptr<std::timed_mutex> _writer_lock(const std::string& file) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::weak_ptr<std::timed_mutex>> registry;
    std::lock_guard lock(registry_mutex);
    auto& slot = registry[file];
    auto writer = slot.lock();
    if (!writer) {
        writer = std::make_shared<std::timed_mutex>();
        slot = writer;
    }
    return writer;
}

[[noreturn]] void _fail(sqlite3* db, int rc, std::string_view context = {}) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (!context.empty()) msg += " (" + std::string(context) + ")";
    throw DbError(rc, msg);
}

// A statement of its own, outside the connection's cache.
sqlite3_stmt* _compile(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) _fail(db, rc, sql);
    if (!stmt) throw DbError(SQLITE_MISUSE, "empty statement");
    return stmt;
}

void _bind_all(sqlite3* db, sqlite3_stmt* stmt, const Value* begin, const Value* end) {
    sqlite3_clear_bindings(stmt);
    int i = 1;
    for (const Value* p = begin; p != end; ++p, ++i) {
        int rc = SQLITE_OK;
        const auto& raw = p->raw();
        if (std::holds_alternative<std::monostate>(raw)) {
            rc = sqlite3_bind_null(stmt, i);
        } else if (auto iv = std::get_if<int64_t>(&raw)) {
            rc = sqlite3_bind_int64(stmt, i, *iv);
        } else if (auto dv = std::get_if<double>(&raw)) {
            rc = sqlite3_bind_double(stmt, i, *dv);
        } else {
            const auto& s = std::get<std::string>(raw);
            rc = sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) _fail(db, rc, "bind");
    }
}

Value _column(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL:
            return Value();
        case SQLITE_INTEGER:
            return Value(static_cast<long long>(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(stmt, i));
        default: {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            int n = sqlite3_column_bytes(stmt, i);
            return Value(std::string(p ? p : "", static_cast<size_t>(n)));
        }
    }
}

}  // namespace

// ---- Value --------------------------------------------------------------------------

int64_t Value::as_int() const {
    if (auto iv = std::get_if<int64_t>(&v_)) return *iv;
    if (auto dv = std::get_if<double>(&v_)) return static_cast<int64_t>(*dv);
    throw DbError(SQLITE_MISMATCH, is_null() ? "expected an integer, found NULL" : "expected an integer, found text");
}

double Value::as_real() const {
    if (auto dv = std::get_if<double>(&v_)) return *dv;
    if (auto iv = std::get_if<int64_t>(&v_)) return static_cast<double>(*iv);
    throw DbError(SQLITE_MISMATCH, is_null() ? "expected a real, found NULL" : "expected a real, found text");
}

const std::string& Value::as_text() const {
    if (auto sv = std::get_if<std::string>(&v_)) return *sv;
    throw DbError(SQLITE_MISMATCH, is_null() ? "expected text, found NULL" : "expected text, found a number");
}

std::optional<std::string> Value::opt_text() const {
    if (is_null()) return std::nullopt;
    return as_text();
}

std::optional<int64_t> Value::opt_int() const {
    if (is_null()) return std::nullopt;
    return as_int();
}

std::string Value::text_or_empty() const { return is_null() ? std::string() : as_text(); }

// ---- Row ----------------------------------------------------------------------------

const Value& Row::operator[](std::string_view name) const {
    const auto& names = *names_;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return values_[i];
    throw std::out_of_range("no column named " + std::string(name));
}

bool Row::has(std::string_view name) const {
    for (const auto& n : *names_)
        if (n == name) return true;
    return false;
}

// ---- Statement ----------------------------------------------------------------------

Statement::Statement(Statement&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_), lent_(o.lent_) {
    o.stmt_ = nullptr;
    o.lent_ = nullptr;
}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        _release();
        conn_ = o.conn_;
        stmt_ = o.stmt_;
        lent_ = o.lent_;
        o.stmt_ = nullptr;
        o.lent_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { _release(); }

void Statement::_release() {
    if (!stmt_) return;
    if (lent_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        *lent_ = false;
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    lent_ = nullptr;
}

void Statement::bind(std::initializer_list<Value> params) {
    sqlite3_reset(stmt_);
    _bind_all(conn_->db_, stmt_, params.begin(), params.end());
}

void Statement::bind(const std::vector<Value>& params) {
    sqlite3_reset(stmt_);
    _bind_all(conn_->db_, stmt_, params.data(), params.data() + params.size());
}


bool Statement::step() { return conn_->_step(stmt_); }

int Statement::run() {
    while (step()) {
    }
    int n = sqlite3_changes(conn_->db_);
    sqlite3_reset(stmt_);
    return n;
}

Value Statement::column(int i) const { return _column(stmt_, i); }

std::optional<std::string_view> Statement::column_text(int i) const {
    if (sqlite3_column_type(stmt_, i) != SQLITE_TEXT) return std::nullopt;
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}
int Statement::column_count() const { return sqlite3_column_count(stmt_); }
void Statement::reset() { sqlite3_reset(stmt_); }

// ---- Connection ---------------------------------------------------------------------

Connection::Connection(const std::string& path) : path_(path) {
    // Counted as open before SQLite touches the file (it reads the -wal and -shm files
    // as it opens), and held back while the file is out of use.
    if (const std::string key = _use_key(path); !key.empty()) {
        auto use = _file_use(key);
        std::unique_lock lock(use->mutex);
        if (!use->changed.wait_for(lock, HELD_BACK_TIMEOUT, [&] { return !use->exclusive; }))
            throw DbError(SQLITE_BUSY, "database is being replaced: " + path);
        ++use->open;
        use_ = std::move(use);
    }
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        _leave_file();
        throw DbError(rc, "unable to open database file " + path + ": " + msg);
    }
    try {
        sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
        const char* file = sqlite3_db_filename(db_, "main");
        writer_ = _writer_lock(file && *file ? file : path);
        sqlite3_extended_result_codes(db_, 1);
        execute_script("PRAGMA foreign_keys = ON");
    } catch (...) {
        _close();
        throw;
    }
}

Connection::Connection(Connection&& o) noexcept
    : db_(o.db_),
      path_(std::move(o.path_)),
      keep_(o.keep_),
      reused_(o.reused_),
      kept_round_(o.kept_round_),
      cache_(std::move(o.cache_)),
      writer_(std::move(o.writer_)),
      holds_writer_(o.holds_writer_),
      use_(std::move(o.use_)) {
    o.db_ = nullptr;
    o.cache_.clear();
    o.holds_writer_ = false;
}

// The connection a thread keeps between uses, with what identifies its file. Ending it
// closes the connection.
struct Connection::Kept {
    Connection conn;
    dev_t dev = 0;
    ino_t ino = 0;
    ~Kept() { conn.keep_ = false; }
};

namespace {

// Guards every thread's kept connection and the count of close_kept calls, so that
// close_kept can close connections kept by other threads. Held only to move a pointer.
std::mutex g_kept_mutex;
uint64_t g_kept_round = 0;

}  // namespace

// A thread's place for its kept connection, listed while the thread lives so that
// close_kept reaches it.
struct Connection::KeptSlot {
    std::unique_ptr<Kept> kept;
    KeptSlot();
    ~KeptSlot();
    KeptSlot(const KeptSlot&) = delete;
    KeptSlot& operator=(const KeptSlot&) = delete;
};

// Never destroyed: a worker thread may end after the statics are gone.
std::set<Connection::KeptSlot*>& Connection::_kept_slots() {
    static auto* slots = new std::set<KeptSlot*>;
    return *slots;
}

Connection::KeptSlot::KeptSlot() {
    std::lock_guard lock(g_kept_mutex);
    _kept_slots().insert(this);
}

Connection::KeptSlot::~KeptSlot() {
    std::unique_ptr<Kept> closing;
    {
        std::lock_guard lock(g_kept_mutex);
        _kept_slots().erase(this);
        closing = std::move(kept);
    }
}

Connection::KeptSlot& Connection::_kept_slot() {
    thread_local KeptSlot slot;
    return slot;
}

size_t Connection::close_kept() {
    std::vector<std::unique_ptr<Kept>> closing;
    {
        std::lock_guard lock(g_kept_mutex);
        ++g_kept_round;
        for (KeptSlot* slot : _kept_slots())
            if (slot->kept) closing.push_back(std::move(slot->kept));
    }
    return closing.size();  // closed here, outside the lock
}

void Connection::close_kept_here() {
    KeptSlot& slot = _kept_slot();
    std::unique_ptr<Kept> closing;
    {
        std::lock_guard lock(g_kept_mutex);
        closing = std::move(slot.kept);
    }
}  // closed here, outside the lock

namespace {

bool _identity(const std::string& path, dev_t& dev, ino_t& ino) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

}  // namespace

Connection Connection::open_kept(const std::string& path) {
    KeptSlot& slot = _kept_slot();
    std::unique_ptr<Kept> kept;
    uint64_t round = 0;
    {
        std::lock_guard lock(g_kept_mutex);
        kept = std::move(slot.kept);
        round = g_kept_round;
    }
    dev_t dev = 0;
    ino_t ino = 0;
    if (kept && kept->conn.path_ == path && _identity(path, dev, ino) && dev == kept->dev && ino == kept->ino) {
        Connection conn = std::move(kept->conn);
        conn.reused_ = true;
        conn.kept_round_ = round;
        return conn;
    }
    kept.reset();  // another file, or this one replaced: close it
    Connection conn(path);
    conn.keep_ = true;
    conn.kept_round_ = round;
    return conn;
}

Connection::~Connection() { _close(); }

void Connection::_close() {
    if (!db_) return;
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    _release_writer();
    if (keep_ && sqlite3_get_autocommit(db_) && !_any_lent()) {
        auto kept = std::make_unique<Kept>();
        if (_identity(path_, kept->dev, kept->ino)) {
            KeptSlot& slot = _kept_slot();
            std::lock_guard lock(g_kept_mutex);
            // Kept unless the thread keeps another already, or close_kept ran meanwhile.
            if (!slot.kept && kept_round_ == g_kept_round) {
                kept->conn.db_ = db_;
                kept->conn.path_ = std::move(path_);
                kept->conn.keep_ = true;
                kept->conn.kept_round_ = kept_round_;
                kept->conn.cache_ = std::move(cache_);
                kept->conn.writer_ = std::move(writer_);
                kept->conn.use_ = std::move(use_);  // a kept connection still has its file open
                db_ = nullptr;
                slot.kept = std::move(kept);
                return;
            }
        }
    }
    for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
    cache_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    _leave_file();
}

void Connection::_leave_file() {
    if (!use_) return;
    {
        std::lock_guard lock(use_->mutex);
        --use_->open;
    }
    use_->changed.notify_all();
    use_.reset();
}

ExclusiveFileUse::ExclusiveFileUse(const std::string& path, std::chrono::milliseconds timeout) {
    const std::string key = _use_key(path);
    if (key.empty()) throw DbError(SQLITE_MISUSE, "not a database file: " + path);
    use_ = _file_use(key);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(use_->mutex);
    // One replacement at a time; then every open connection must end.
    if (!use_->changed.wait_until(lock, deadline, [&] { return !use_->exclusive; }))
        throw DbError(SQLITE_BUSY, "database is being replaced: " + path);
    use_->exclusive = true;
    // Connections kept between uses have the file open too; close them (and have those in
    // flight close for real when they end) so the count can reach zero.
    lock.unlock();
    Connection::close_kept();
    lock.lock();
    if (!use_->changed.wait_until(lock, deadline, [&] { return use_->open == 0; })) {
        use_->exclusive = false;
        lock.unlock();
        use_->changed.notify_all();
        throw DbError(SQLITE_BUSY, "database is in use: " + path);
    }
}

ExclusiveFileUse::~ExclusiveFileUse() {
    {
        std::lock_guard lock(use_->mutex);
        use_->exclusive = false;
    }
    use_->changed.notify_all();
}

void Connection::_release_writer() {
    if (!holds_writer_) return;
    holds_writer_ = false;
    writer_->unlock();
}

// Opens a write transaction: the file's writer lock first, then SQLite's (which another
// process may hold; the busy wait covers that).
void Connection::_begin(const char* how) {
    // A transaction SQLite ended by itself (some errors roll back) leaves the lock held.
    if (holds_writer_ && sqlite3_get_autocommit(db_)) _release_writer();
    if (!holds_writer_) {
        if (!writer_->try_lock_for(std::chrono::milliseconds(BUSY_TIMEOUT_MS)))
            throw DbError(SQLITE_BUSY, "database is locked: another write took longer than 5 seconds");
        holds_writer_ = true;
    }
    char* err = nullptr;
    int rc = sqlite3_exec(db_, how, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        _release_writer();
        throw DbError(rc, msg);
    }
}

// A statement of the cache in use: reset and unbound again whatever way the use ends, so
// the next use starts clean and no read stays open. When a Statement of prepare() holds
// the cached one, a private copy is compiled for this use.
class Connection::Cached {
  public:
    Cached(Connection& conn, std::string_view sql) {
        CacheEntry& entry = conn._cached(sql);
        own_ = entry.lent;
        stmt = own_ ? _compile(conn.db_, sql) : entry.stmt;
    }
    ~Cached() {
        if (own_) {
            sqlite3_finalize(stmt);
            return;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    Cached(const Cached&) = delete;
    sqlite3_stmt* stmt = nullptr;

  private:
    bool own_ = false;
};

Connection::CacheEntry& Connection::_cached(std::string_view sql) {
    std::string key(sql);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) _fail(db_, rc, sql);
    if (!stmt) throw DbError(SQLITE_MISUSE, "empty statement");
    return cache_.emplace(std::move(key), CacheEntry{stmt, false}).first->second;
}

bool Connection::_any_lent() const {
    for (const auto& [sql, entry] : cache_)
        if (entry.lent) return true;
    return false;
}

bool Connection::_step(sqlite3_stmt* stmt) {
    _begin_if_needed(stmt);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt);
    _fail(db_, rc, sqlite3_sql(stmt));
}

void Connection::begin_write() {
    if (!sqlite3_get_autocommit(db_)) throw std::logic_error("begin_write inside an open transaction");
    _begin("BEGIN IMMEDIATE");
}

void Connection::_begin_if_needed(sqlite3_stmt* stmt) {
    // Reads run outside transactions; the first write opens one that lasts until
    // commit(), so a request's writes land together or not at all.
    if (sqlite3_stmt_busy(stmt) || sqlite3_stmt_readonly(stmt) || !sqlite3_get_autocommit(db_)) return;
    std::string_view sql = sqlite3_sql(stmt);
    size_t i = sql.find_first_not_of(" \t\r\n");
    std::string_view head = i == std::string_view::npos ? std::string_view() : sql.substr(i, 8);
    auto starts = [&](std::string_view word) {
        if (head.size() < word.size()) return false;
        for (size_t k = 0; k < word.size(); ++k)
            if (std::toupper(static_cast<unsigned char>(head[k])) != word[k]) return false;
        return true;
    };
    // Transaction control and pragmas manage themselves.
    if (starts("BEGIN") || starts("COMMIT") || starts("END") || starts("ROLLBACK") || starts("PRAGMA") ||
        starts("SAVEPOIN") || starts("RELEASE") || starts("VACUUM"))
        return;
    _begin("BEGIN IMMEDIATE");
}

Statement Connection::prepare(std::string_view sql) {
    CacheEntry& entry = _cached(sql);
    if (entry.lent) return Statement(this, _compile(db_, sql));  // the cached one is in use
    entry.lent = true;
    return Statement(this, entry.stmt, &entry.lent);
}

int Connection::execute(std::string_view sql, std::initializer_list<Value> params) {
    Cached st(*this, sql);
    _bind_all(db_, st.stmt, params.begin(), params.end());
    while (_step(st.stmt)) {
    }
    return sqlite3_changes(db_);
}

int Connection::execute(std::string_view sql, const std::vector<Value>& params) {
    Cached st(*this, sql);
    _bind_all(db_, st.stmt, params.data(), params.data() + params.size());
    while (_step(st.stmt)) {
    }
    return sqlite3_changes(db_);
}

void Connection::execute_script(std::string_view sql) {
    std::string text(sql);
    const char* tail = text.c_str();
    while (tail && *tail) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(db_, tail, -1, &raw, &tail);
        if (rc != SQLITE_OK) _fail(db_, rc);
        if (!raw) continue;  // whitespace or a comment
        Statement st(this, raw);
        st.run();
    }
}

std::vector<Row> Connection::_collect(sqlite3_stmt* stmt) {
    std::vector<Row> rows;
    auto names = std::make_shared<std::vector<std::string>>();
    int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) names->emplace_back(sqlite3_column_name(stmt, i));
    while (_step(stmt)) {
        std::vector<Value> values;
        values.reserve(n);
        for (int i = 0; i < n; ++i) values.push_back(_column(stmt, i));
        rows.emplace_back(names, std::move(values));
    }
    return rows;
}

std::vector<Row> Connection::query(std::string_view sql, std::initializer_list<Value> params) {
    Cached st(*this, sql);
    _bind_all(db_, st.stmt, params.begin(), params.end());
    return _collect(st.stmt);
}

std::vector<Row> Connection::query(std::string_view sql, const std::vector<Value>& params) {
    Cached st(*this, sql);
    _bind_all(db_, st.stmt, params.data(), params.data() + params.size());
    return _collect(st.stmt);
}

std::optional<Row> Connection::query_one(std::string_view sql, std::initializer_list<Value> params) {
    auto rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::optional<Row> Connection::query_one(std::string_view sql, const std::vector<Value>& params) {
    auto rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

Value Connection::scalar(std::string_view sql, std::initializer_list<Value> params) {
    Cached st(*this, sql);
    _bind_all(db_, st.stmt, params.begin(), params.end());
    if (!_step(st.stmt)) return Value();
    return _column(st.stmt, 0);
}

void Connection::commit() {
    if (sqlite3_get_autocommit(db_)) {
        _release_writer();
        return;
    }
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    // A failed COMMIT may leave the transaction open (the caller then rolls back).
    if (sqlite3_get_autocommit(db_)) _release_writer();
    if (rc != SQLITE_OK) _fail(db_, rc, "commit");
}

void Connection::rollback() {
    if (sqlite3_get_autocommit(db_)) {
        _release_writer();
        return;
    }
    int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    _release_writer();
    if (rc != SQLITE_OK) _fail(db_, rc, "rollback");
}

void backup_database(Connection& source, const std::string& target_path) {
    sqlite3* target = nullptr;
    int rc = sqlite3_open_v2(target_path.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = target ? sqlite3_errmsg(target) : sqlite3_errstr(rc);
        sqlite3_close(target);
        throw DbError(rc, "cannot create the copy " + target_path + ": " + msg);
    }
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source.handle(), "main");
    if (!backup) {
        std::string msg = sqlite3_errmsg(target);
        rc = sqlite3_errcode(target);
        sqlite3_close(target);
        throw DbError(rc, "cannot copy the database: " + msg);
    }
    // All pages in one step, so the whole copy comes from one read transaction: a copy in
    // several steps would start over whenever another connection writes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    const int finished = sqlite3_backup_finish(backup);
    std::string msg = sqlite3_errmsg(target);
    sqlite3_close(target);
    if (rc != SQLITE_DONE) throw DbError(rc, "cannot copy the database: " + std::string(sqlite3_errstr(rc)));
    if (finished != SQLITE_OK) throw DbError(finished, "cannot copy the database: " + msg);
}

std::string describe_result_code(int sqlite_code) { return sqlite3_errstr(sqlite_code); }

bool Connection::in_transaction() const { return !sqlite3_get_autocommit(db_); }

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

}  // namespace drillwise::db
