/*
 * Gathers the sign-in and exchange state into one snapshot and turns it into JSON for display.
 * auth_status reads the sync state keys, the token and the outbox one after another, and to_json
 * then works on that snapshot alone, without the database.
 */
#include "app/services/cloud_auth.h"

#include "app/services/cloud/errors.h"
#include "app/services/cloud/sync_state.h"
#include "app/services/cloud/token.h"

namespace drillwise::services {

namespace {

nlohmann::ordered_json _or_null(const std::optional<nlohmann::json>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Treats an empty text as absent, so to_json gives null for it and not "".
std::optional<std::string> _nonempty_state(db::Connection& conn, const char* key) {
    auto value = cloud::get_state(conn, key);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace

nlohmann::ordered_json AccountStatus::to_json() const {
    nlohmann::ordered_json j;
    j["connected"] = connected;
    j["account"] = _or_null(account);
    j["pending"] = pending;
    j["last_sync_at"] = last_sync_at ? nlohmann::ordered_json(*last_sync_at) : nlohmann::ordered_json(nullptr);
    j["last_sync_summary"] = _or_null(last_sync_summary);
    j["last_sync_error"] = last_sync_error ? nlohmann::ordered_json(*last_sync_error) : nlohmann::ordered_json(nullptr);
    j["pending_uploads"] = pending_uploads;
    return j;
}

AccountStatus auth_status(db::Connection& conn) {
    AccountStatus s;
    s.account = cloud::get_json_state(conn, "account");
    // Being connected takes both a profile and a token. Without a profile the credential store is
    // not touched, and `connected` keeps its default of false.
    if (s.account) {
        try {
            s.connected = cloud::stored_token(conn).has_value();
        } catch (const cloud::CloudSyncError&) {
            // The profile stays in the result, so `account` can be set while `connected` is false.
            s.connected = false;
        }
    }
    s.pending = cloud::get_json_state(conn, "auth_pending").has_value();
    s.last_sync_at = _nonempty_state(conn, "last_sync_at");
    s.last_sync_summary = cloud::get_json_state(conn, "last_sync_summary");
    s.last_sync_error = _nonempty_state(conn, "last_sync_error");
    s.pending_uploads = conn.scalar("SELECT count(*) FROM cloud_sync_outbox WHERE status = 'pending'").as_int();
    return s;
}

}  // namespace drillwise::services
