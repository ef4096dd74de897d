// Who this installation is to the account service, and whose study data it tracks: the
// device id (made once, kept through sign-outs) and the account scope (the live
// practice account's key, or the legacy key before any was adopted). Every tracked
// entity, version and outbox event carries the scope it was made under.
#pragma once

#include <string>

#include "platform/sqlite.h"

namespace drillwise::services::cloud {

// This installation's device id: 32 lowercase hexadecimal digits, made (a random
// version-4 UUID) and stored on first use. The store joins the caller's transaction
// and is not committed here. Raises DbError.
std::string device_id(db::Connection& conn);

// The live account key (setting `data_account_key`), or "legacy:pre-accounts" when it
// is empty. Raises DbError.
std::string account_scope(db::Connection& conn);

}  // namespace drillwise::services::cloud
