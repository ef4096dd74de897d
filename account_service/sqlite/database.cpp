/*
 * Wraps an SQLite connection and its prepared statements, turning failed result codes into
 * StorageError or DuplicateKey. A write first takes the writer mutex shared by reference, then
 * SQLite's own write lock, and gives the mutex back in commit or rollback. Statements are bound,
 * then stepped row by row or run to the end.
 */
#include "account_service/sqlite/database.h"

#include <sqlite3.h>

#include "account_service/storage.h"

namespace drillwise::account_service::sqlite {

namespace {

[[noreturn]] void _fail(sqlite3* db, int rc) {
    std::string msg = std::string("SQLite: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // Extended codes keep the primary code in the low byte: a unique violation, 2067, masks to 19,
    // SQLITE_CONSTRAINT.
    if ((rc & 0xff) == SQLITE_CONSTRAINT) throw DuplicateKey(msg);
    throw StorageError(msg);
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) _fail(db, rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(const std::vector<Param>& params) {
    // A statement that has been stepped refuses new bindings until it is reset; clearing leaves
    // parameters beyond `params` NULL instead of holding old values.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    int i = 1;
    for (const auto& p : params) {
        int rc = SQLITE_OK;
        if (auto iv = std::get_if<int64_t>(&p)) {
            rc = sqlite3_bind_int64(stmt_, i, *iv);
        } else if (auto sv = std::get_if<std::string>(&p)) {
            // SQLITE_TRANSIENT makes SQLite copy the text, so `params` may be destroyed before the
            // statement is stepped.
            rc = sqlite3_bind_text(stmt_, i, sv->data(), static_cast<int>(sv->size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(stmt_, i);
        }
        if (rc != SQLITE_OK) _fail(db_, rc);
        ++i;
    }
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt_);
    _fail(db_, rc);
}

int Statement::run() {
    while (step()) {
    }
    sqlite3_reset(stmt_);
    // Rows changed by the latest INSERT, UPDATE or DELETE on this connection; other statements
    // leave the number as it was.
    return sqlite3_changes(db_);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

int64_t Statement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Statement::text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    // The length is asked after the text, since fetching the text may convert the value. NULL
    // reads as an empty string, so is_null() must tell them apart.
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

Database::Database(const std::string& path, std::timed_mutex& writer) : writer_(writer) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw StorageError("cannot open the SQLite database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, WRITE_WAIT_MS);
    sqlite3_extended_result_codes(db_, 1);
    // WAL lets pulls read while a push writes; FULL makes an acknowledged push survive
    // a power cut, not only a crash of the process.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
}

Database::~Database() {
    rollback();
    sqlite3_close_v2(db_);
}

void Database::exec(std::string_view sql) {
    std::string text(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        if ((rc & 0xff) == SQLITE_CONSTRAINT) throw DuplicateKey("SQLite: " + msg);
        throw StorageError("SQLite: " + msg);
    }
}

int Database::run(std::string_view sql, const std::vector<Param>& params) {
    Statement st(db_, sql);
    return st.bind(params).run();
}

void Database::begin_write() {
    if (!writer_.try_lock_for(std::chrono::milliseconds(WRITE_WAIT_MS)))
        throw StorageError("SQLite: another write of this service took longer than " +
                           std::to_string(WRITE_WAIT_MS / 1000) + " seconds");
    holds_writer_ = true;
    try {
        // IMMEDIATE takes the write lock now; a plain BEGIN would take it at the first write,
        // where a transaction that has already read can fail as busy.
        exec("BEGIN IMMEDIATE");
    } catch (...) {
        _release_writer();
        throw;
    }
}

void Database::commit() {
    // If COMMIT throws, the mutex is still held, and rollback() must end the transaction and
    // release it.
    exec("COMMIT");
    _release_writer();
}

void Database::rollback() noexcept {
    // Autocommit is off only inside a transaction, so calling this after a commit, or twice, does
    // nothing.
    if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    _release_writer();
}

void Database::_release_writer() noexcept {
    if (!holds_writer_) return;
    holds_writer_ = false;
    writer_.unlock();
}

}  // namespace drillwise::account_service::sqlite
