#include "app/services/cloud_auth.h"

namespace drillwise::services {

nlohmann::ordered_json AccountStatus::to_json() const {
    nlohmann::ordered_json j;
    j["connected"] = connected;
    j["account"] = account ? nlohmann::ordered_json(*account) : nlohmann::ordered_json(nullptr);
    j["pending"] = pending;
    j["last_sync_at"] = last_sync_at ? nlohmann::ordered_json(*last_sync_at) : nlohmann::ordered_json(nullptr);
    j["last_sync_summary"] =
        last_sync_summary ? nlohmann::ordered_json(*last_sync_summary) : nlohmann::ordered_json(nullptr);
    j["last_sync_error"] = last_sync_error ? nlohmann::ordered_json(*last_sync_error) : nlohmann::ordered_json(nullptr);
    j["pending_uploads"] = pending_uploads;
    return j;
}

// No account service sign-in exists yet: the installation is always signed out, and
// only the outbox count is real.
AccountStatus auth_status(db::Connection& conn) {
    AccountStatus s;
    s.pending_uploads = conn.scalar("SELECT count(*) FROM cloud_sync_outbox WHERE status = 'pending'").as_int();
    return s;
}

}  // namespace drillwise::services
