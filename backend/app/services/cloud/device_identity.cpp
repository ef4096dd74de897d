/*
 * Gives an imported database an identity of its own, and completes the row ids of a database about
 * to be copied out. reset_imported_identity takes the account profile from the live file as text
 * and hands it to reset_device_identity, which changes the imported file in one write transaction.
 * When there is such a profile, the sync tracking is kept only if both account ids match.
 */
#include "app/services/cloud/device_identity.h"

#include <nlohmann/json.hpp>

#include "app/db.h"
#include "app/services/cloud/canonical.h"
#include "app/services/cloud/entities.h"
#include "app/services/cloud/exchange.h"
#include "app/services/cloud/sync_state.h"

namespace drillwise::services::cloud {

namespace {

std::string _account_id_of(const std::optional<nlohmann::json>& profile) {
    if (!profile) return "";
    return _account_id_text(profile->value("id", nlohmann::json()));
}

}  // namespace

void reset_device_identity(db::Connection& conn, const std::string& own_account_json) {
    std::optional<nlohmann::json> own;
    if (!own_account_json.empty()) {
        nlohmann::json parsed = nlohmann::json::parse(own_account_json, nullptr, false);
        // Text that does not parse, or is not an object, counts as no profile, so the imported one
        // stays.
        if (parsed.is_object()) own = std::move(parsed);
    }
    db::in_write_transaction(conn, [&] {
        set_state(conn, "device_id", random_id());
        for (const char* key : {"auth_pending", "last_sync_at", "last_sync_summary", "last_sync_error"})
            delete_state(conn, key);
        if (!own) return;
        const auto imported = get_json_state(conn, "account");
        // Ids are compared as text, so 42 and "42" are one account; an imported database without a
        // profile counts as another account's.
        if (!imported || _account_id_of(imported) != _account_id_of(own)) {
            conn.execute("DELETE FROM cloud_sync_entities");
            conn.execute("DELETE FROM cloud_sync_versions");
            conn.execute("DELETE FROM cloud_sync_outbox");
            // 12 is the length of the prefix and has to change with it.
            conn.execute("DELETE FROM cloud_sync_state WHERE substr(key, 1, 12) = 'pull_cursor:'");
        }
        set_json_state(conn, "account", *own);
    });
}

void name_rows_for_export(db::Connection& conn) {
    db::in_write_transaction(conn, [&] { ensure_entity_ids(conn); });
}

void reset_imported_identity(const std::filesystem::path& imported, const std::filesystem::path& live) {
    std::string own;
    std::error_code ec;
    if (std::filesystem::exists(live, ec)) {
        db::Connection conn = db::connect(live.string());
        own = get_state(conn, "account").value_or("");
    }
    db::Connection conn = db::connect(imported.string());
    reset_device_identity(conn, own);
}

}  // namespace drillwise::services::cloud
