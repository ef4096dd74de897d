// A small layer over one libpq connection for the PostgreSQL engine: statements with
// text parameters ($1, $2, ...) and their results. Failures raise StorageError
// (DuplicateKey for SQLSTATE 23505, a unique violation).
//
// A PgConnection belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace drillwise::account_service::postgres {

// A parameter as libpq takes it: text, or nullopt for NULL.
using PgParam = std::optional<std::string>;

class PgResult {
  public:
    explicit PgResult(pg_result* res) : res_(res) {}
    PgResult(PgResult&& o) noexcept : res_(o.res_) { o.res_ = nullptr; }
    PgResult(const PgResult&) = delete;
    ~PgResult();

    int rows() const;
    bool is_null(int row, int col) const;
    std::string text(int row, int col) const;
    int64_t int64(int row, int col) const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    int affected() const;

  private:
    pg_result* res_;
};

class PgConnection {
  public:
    // Connects to `uri` (a libpq connection URI). Raises StorageError.
    explicit PgConnection(const std::string& uri);
    PgConnection(const PgConnection&) = delete;
    ~PgConnection();

    // Runs one statement. Raises StorageError; when the failure left the connection in
    // an unknown state, broken() turns true.
    PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {});
    // Runs a script of several statements without parameters (the schema).
    void exec_script(const std::string& sql);
    bool broken() const;

  private:
    pg_conn* conn_ = nullptr;
};

// `items` as the text form of a PostgreSQL text[] parameter.
std::string text_array(const std::vector<std::string>& items);

// An int64 as a parameter.
inline PgParam pg_int(int64_t v) { return std::to_string(v); }

}  // namespace drillwise::account_service::postgres
