// Signing in to the account service with the OAuth 2.0 Device Authorization Grant
// (RFC 8628): begin_auth asks for a device code and gives the address the user opens in
// a browser; poll_auth asks until the user has finished, then keeps the token (in the
// credential store) and the account profile and runs a first exchange. Also cancelling
// a pending sign-in and signing out.
//
// State (sync state keys): `auth_pending` {device_code, user_code, interval,
// expires_in, provider} while the user is asked; `account` (the profile) and the token
// once signed in.
//
// Functions run on the caller's thread and connection (no transaction open). The
// endpoints reach poll_auth through services::cloud_exchange(), which keeps two
// exchanges from running at once.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sqlite.h"

namespace drillwise::services::cloud {

struct AuthStart {
    std::string authorization_url;  // the address the user opens
    int64_t interval = 5;           // seconds between polls
    // The code the service's page shows, as the service wrote it (its blanks and
    // hyphens kept): the user compares it with the one this device shows.
    std::string user_code;
    int64_t expires_in = 900;  // seconds the sign-in stays open
};

// Starts a sign-in with `provider` (it must be "github", else CloudSyncError
// "Unsupported sign-in provider."): POST /api/auth/device/code, then the authorization
// URL made from `verification_uri_complete` with `provider` set and, only for the
// shell's address "drillwise://account/connected", `return_to`. Stores `auth_pending`
// (replacing an earlier one; interval 5 and expires_in 900 when the service gives
// none) and clears `last_sync_error`, in one transaction. Raises CloudSyncError on every
// failure ("The account service did not return a valid sign-in request." for an
// answer without its three texts), leaving earlier state as it was.
AuthStart begin_auth(db::Connection& conn, const std::string& provider, const std::string& return_to = "");

// One poll of a pending sign-in. Returns an object whose `status` is:
//   "idle"       no sign-in is pending;
//   "pending"    the user has not finished; `slow_down` true when the service asked to
//                poll more slowly (the pending sign-in stays);
//   "error"      with `error`: the service refused the code (expired, denied ...; the
//                pending sign-in is deleted), or answered without an access token (it
//                stays);
//   "connected"  with `account` (the profile) and `sync` (the first exchange's counts).
// On success the token goes to the credential store, `account` is stored and
// `auth_pending` deleted (one transaction); signing in to another account than the one
// stored first deletes every tracked entity, version and outbox event. Raises
// CloudSyncError when the service cannot be reached or answers nonsense (the pending
// sign-in stays), "The account service did not return an account profile." when the
// profile has no id, and the first exchange's failure (the session stays signed in).
nlohmann::ordered_json poll_auth(db::Connection& conn);

// Forgets a pending sign-in (committed); a stored session stays.
void cancel_auth(db::Connection& conn);

// Signs out: tells the service (POST /api/auth/sign-out; any failure of that call is
// ignored), removes the token from the credential store, and deletes `account`,
// `auth_pending`, `last_sync_error` and `last_sync_summary` in one transaction. The
// device id, `last_sync_at`, the cursors, the outbox, tracked entities, versions and all
// study data stay. Never fails for network reasons; raises DbError.
void disconnect_account(db::Connection& conn);

// ---- Internal steps, exposed for tests ------------------------------------------------

// `verification_uri_complete` with its query rebuilt: existing members kept (blank
// values too; a repeated key keeps its first position and its last value), `provider`
// set, and `return_to` set only when it is exactly the shell's return address; written
// back form-encoded (blanks as "+"), scheme, host, path and fragment unchanged.
std::string _authorization_url(const std::string& verification_uri_complete, const std::string& provider,
                               const std::string& return_to);

}  // namespace drillwise::services::cloud
