/*
 * Wraps libpq calls so that handles are freed on every path and failures become exceptions.
 * PgConnection::exec sends text parameters and hands back a PgResult that owns the rows;
 * exec_script takes the plain protocol, which allows several statements in one string. Error texts
 * are copied before the handle that holds them is freed.
 */
#include "account_service/postgres/pg_connection.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "account_service/storage.h"

namespace drillwise::account_service::postgres {

std::string text_array(const std::vector<std::string>& items) {
    // Two braces, then two quotes and a comma per item; the extra eighth leaves room for escapes.
    // This is only a reservation, so a low estimate costs a reallocation.
    size_t size = 2;
    for (const auto& item : items) size += item.size() + 3;
    std::string out;
    out.reserve(size + size / 8);
    out += '{';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += '"';
        for (char c : items[i]) {
            // Quoting every item keeps commas, braces, empty strings and the word NULL as data,
            // which leaves only quotes and backslashes to escape: a"b becomes "a\"b".
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

// A moved-from result holds nullptr, which PQclear accepts.
PgResult::~PgResult() { PQclear(res_); }

int PgResult::rows() const { return PQntuples(res_); }

bool PgResult::is_null(int row, int col) const { return PQgetisnull(res_, row, col) == 1; }

std::string PgResult::text(int row, int col) const {
    return std::string(PQgetvalue(res_, row, col), static_cast<size_t>(PQgetlength(res_, row, col)));
}

// libpq gives an empty string for NULL, so NULL reads as 0 here; use is_null() where the two
// differ.
int64_t PgResult::int64(int row, int col) const { return std::strtoll(PQgetvalue(res_, row, col), nullptr, 10); }

int PgResult::affected() const { return std::atoi(PQcmdTuples(res_)); }

PgConnection::PgConnection(const std::string& uri) {
    conn_ = PQconnectdb(uri.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
        // libpq's message names the host and the reason, never the password.
        std::string msg = PQerrorMessage(conn_);
        // A failed connect still returns an object to free, and the destructor does not run when
        // the constructor throws.
        PQfinish(conn_);
        conn_ = nullptr;
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        throw StorageError("cannot connect to PostgreSQL: " + msg);
    }
    // Drops server notices, which libpq would otherwise print on stderr.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

bool PgConnection::broken() const { return !conn_ || PQstatus(conn_) != CONNECTION_OK; }

void PgConnection::exec_script(const std::string& sql) {
    PGresult* raw = PQexec(conn_, sql.c_str());
    bool ok = raw && (PQresultStatus(raw) == PGRES_COMMAND_OK || PQresultStatus(raw) == PGRES_TUPLES_OK);
    std::string msg = raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn_);
    PQclear(raw);
    if (!ok) throw StorageError("PostgreSQL: " + msg);
}

PgResult PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* raw = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr,
                                 nullptr, 0);
    // Takes ownership at once, so the throws below free the result too; `state` points into it and
    // must be used before it goes.
    PgResult res(raw);
    ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return res;
    const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
    std::string msg = raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    if (state && std::strcmp(state, "23505") == 0) throw DuplicateKey("PostgreSQL: " + msg);
    throw StorageError("PostgreSQL: " + msg);
}

}  // namespace drillwise::account_service::postgres
