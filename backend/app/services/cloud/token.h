// The bearer token of the account service. It lives in the operating system's
// credential store (platform/credential_store.h), never in the database, so neither the
// database nor a companion snapshot of the data directory carries it. The entry is keyed
// by the account service's address and this installation's data directory, so two
// installations on one machine never share a token.
//
// Where it is kept: DRILLWISE_CREDENTIAL_STORE=file:PATH chooses the file PATH (it must
// lie outside the data directory); otherwise the system's store (Keychain, Secret
// Service) when there is one, else $XDG_CONFIG_HOME/Drillwise/credentials.json.
//
// The token is never written to a log, a page or an error text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/credential_store.h"
#include "platform/sqlite.h"

namespace drillwise::services::cloud {

// The stored token, or nullopt when none (or an empty one) is stored. A token that an
// earlier installation left under `access_token` in the sync state is first moved into
// the credential store and deleted from the table (committed at once, unless the caller
// has a transaction open, which then carries the deletion). Raises CloudSyncError when
// the store cannot be used, DbError on a database failure.
std::optional<std::string> stored_token(db::Connection& conn);

// Stores `token` for this installation, replacing an earlier one. Raises CloudSyncError.
void store_token(const std::string& token);

// Removes this installation's token; none stored is fine. Raises CloudSyncError.
void forget_token();

// ---- Internal steps, exposed for tests ------------------------------------------------

// The store the configuration chooses (see above). Raises CloudSyncError for a
// DRILLWISE_CREDENTIAL_STORE other than file:PATH, a PATH inside the data directory, or
// no place to keep a file.
std::unique_ptr<platform::CredentialStore> _credential_store();

// This installation's entry: (ACCOUNT_API_URL, the data directory's absolute path).
platform::CredentialKey _credential_key();

}  // namespace drillwise::services::cloud
