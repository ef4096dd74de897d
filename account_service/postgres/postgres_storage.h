// The PostgreSQL engine of Storage, for deployments where several service processes
// share one database. A push locks its account's row in `users` (SELECT ... FOR UPDATE)
// before it reads and raises `last_seq`, so the pushes of one account run one after
// another in every process, and seq N+1 can only commit after seq N did: a reader
// never sees a gap that a slower transaction fills later.
#pragma once

#include <string>

#include "account_service/connection_pool.h"
#include "account_service/postgres/pg_connection.h"
#include "account_service/storage.h"

namespace drillwise::account_service::postgres {

class PostgresStorage : public Storage {
  public:
    // Connects to `uri` and creates the tables when missing (under an advisory lock, so
    // processes starting together do not race). Raises StorageError.
    explicit PostgresStorage(const std::string& uri);

    void ping() override;
    User create_password_user(const std::string& name, const std::string& password_hash) override;
    std::optional<std::pair<User, std::string>> find_password_user(const std::string& name) override;
    User upsert_github_user(const std::string& github_id, const std::string& login) override;
    void insert_device_code(const DeviceCode& code) override;
    std::optional<DeviceCode> find_device_code(const std::string& user_code) override;
    bool decide_device_code(const std::string& user_code, const std::optional<std::string>& user_id,
                            int64_t now_ms) override;
    bool bind_oauth_state(const std::string& user_code, const std::string& state_hash) override;
    std::optional<DeviceCode> find_device_code_by_oauth_state(const std::string& state_hash) override;
    RedeemOutcome redeem_device_code(const std::string& device_code_hash, const std::string& client_id,
                                     const std::string& token_hash, int64_t now_ms) override;
    std::optional<User> user_for_token(const std::string& token_hash) override;
    bool revoke_token(const std::string& token_hash) override;
    PushResult push_events(const std::string& user_id, const std::optional<DeviceInfo>& device,
                           const std::vector<PushEvent>& events, int64_t now_ms) override;
    PullPage pull_events(const std::string& user_id, int64_t after, int limit, size_t byte_budget) override;

  private:
    // Runs `work` on a pooled connection. A connection that broke (the server restarted)
    // is dropped and the work runs once more on a new one: every operation here is safe
    // to repeat (a push is idempotent by event id).
    template <class F>
    auto _with_connection(F&& work);

    ConnectionPool<PgConnection> pool_;
};

}  // namespace drillwise::account_service::postgres
