// The account-service sign-in state as pages show it: signed in or not, to which
// account, a sign-in waiting for the user, and how the last exchange went. Every page's
// common context carries it as `drillwise_account`, and the change hook asks it before
// staging anything.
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

    // The members above in this order; absent values as null.
    nlohmann::ordered_json to_json() const;
};

// The account status of this installation, from the sync state and the credential
// store (asked only while an account profile is stored). A credential store that
// cannot be read counts as no token: the page still renders, showing signed out.
// Read-only, except that a token an earlier installation left in the database is moved
// into the credential store (see cloud/token.h). Raises DbError.
AccountStatus auth_status(db::Connection& conn);

}  // namespace drillwise::services
