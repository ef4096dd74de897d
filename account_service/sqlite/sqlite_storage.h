// The SQLite engine of Storage: one database file in WAL mode, shared by the request
// threads through a pool of connections. Writers take the file's write lock at the start
// of their transaction (BEGIN IMMEDIATE), which serialises pushes and so keeps every
// account's seqs gapless and committed in order; inside the process they queue for it
// on one lock (Database), so a push waits its turn rather than failing when many
// devices push at once. Every write runs in such a transaction.
#pragma once

#include <mutex>
#include <string>

#include "account_service/connection_pool.h"
#include "account_service/sqlite/database.h"
#include "account_service/storage.h"

namespace drillwise::account_service::sqlite {

class SqliteStorage : public Storage {
  public:
    // Opens `path` (creating it and its tables). Raises StorageError.
    explicit SqliteStorage(const std::string& path);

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
    std::timed_mutex writer_;  // before pool_, whose connections refer to it
    ConnectionPool<Database> pool_;
};

}  // namespace drillwise::account_service::sqlite
