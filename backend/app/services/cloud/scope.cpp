/*
 * Reads this installation's identity from the sync state and its data scope from the settings,
 * each with a fallback for an empty value.
 */
#include "app/services/cloud/scope.h"

#include "app/db.h"
#include "app/services/accounts.h"
#include "app/services/cloud/canonical.h"
#include "app/services/cloud/sync_state.h"

namespace drillwise::services::cloud {

std::string device_id(db::Connection& conn) {
    // An empty stored id counts as missing and is replaced.
    if (auto stored = get_state(conn, "device_id"); stored && !stored->empty()) return *stored;
    std::string id = random_id();
    set_state(conn, "device_id", id);
    return id;
}

std::string account_scope(db::Connection& conn) {
    std::string key = db::get_setting(conn, "data_account_key");
    return key.empty() ? std::string(LEGACY_KEY) : key;
}

}  // namespace drillwise::services::cloud
