// The account-service sign-in state as pages show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sqlite.h"

namespace drillwise::services {

struct AccountStatus {
    bool connected = false;                         // a bearer token and an account are stored
    std::optional<nlohmann::json> account;          // the stored account profile
    bool pending = false;                           // a sign-in is waiting for the user
    std::optional<std::string> last_sync_at;        // last successful exchange
    std::optional<nlohmann::json> last_sync_summary;  // at, queued, uploaded, downloaded, applied
    std::optional<std::string> last_sync_error;
    int64_t pending_uploads = 0;                    // outbox events not yet uploaded

    nlohmann::ordered_json to_json() const;
};

// The account status of this installation. Read-only.
AccountStatus auth_status(db::Connection& conn);

}  // namespace drillwise::services
