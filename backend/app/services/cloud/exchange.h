// One exchange with the account service (sync_now): stage local changes, upload every
// pending outbox event in batches, then download the account's events page by page and
// merge them. Failures are recorded where the account status shows them
// (`last_sync_error`, and each pending event's `attempts` and `last_error`) and raised;
// nothing is retried within an exchange, and the next one picks up whatever is left.
//
// Concurrency: sync_now must not run twice at once in a process. Callers go through
// services::cloud_exchange() (services/cloud_exchange.h), which owns that rule.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sqlite.h"

namespace drillwise::services::cloud {

// The counts of one exchange, also its summary (with `at`) in `last_sync_summary`.
struct ExchangeCounts {
    int64_t queued = 0;      // upserts plus deletes staged at its start
    int64_t uploaded = 0;    // events uploaded
    int64_t downloaded = 0;  // events received, all of them
    int64_t applied = 0;     // events merged

    // queued, uploaded, downloaded, applied, in this order.
    nlohmann::ordered_json to_json() const;
};

// What an exchange does besides uploading and downloading.
struct ExchangeOptions {
    // Stage local changes first (prepare_outbox). The background exchange leaves it out
    // when nothing was written since its last staging.
    bool stage = true;
};

// Runs one exchange on `conn` (no transaction open):
//   1. Requires a stored token and account profile, else CloudSyncError "Sign in to a
//      Drillwise account first." (nothing recorded). The first exchange with an account
//      (no download cursor of it stored yet) downloads the account's events first, as
//      in step 3, so a device joining an account takes over the account's data and
//      settings before it offers its own. Then stages (prepare_outbox), unless
//      `options.stage` is false.
//   2. Uploads batches of up to 49 pending events (POST /v1/sync/push with the device
//      description) until none is pending; a batch is marked uploaded (attempts + 1,
//      last_error cleared) once the answer has the integers `accepted` and `duplicate`,
//      else CloudSyncError "The account service returned an invalid upload response.".
//   3. Downloads from the cursor of (account, scope): GET /v1/sync/pull?after=C&limit=200
//      while `has_more` is true; each page is merged (apply_events) and its cursor
//      stored (committed) under the account and the scope after the merge (which may
//      have adopted one). A page without an `events` array or an integer `cursor` raises
//      CloudSyncError "The account service returned an invalid download response.".
//   4. Stores last_sync_at, last_sync_summary, deletes last_sync_error; returns the
//      counts.
// On a failure after step 1's checks: last_sync_error = the message (first 500 characters),
// every pending event gets attempts + 1 and that last_error, then the failure is raised
// again (CloudSyncError, CloudSyncHTTPError, or DbError). Batches uploaded and cursors
// stored before it stay.
ExchangeCounts sync_now(db::Connection& conn, ExchangeOptions options = {});

// ---- Internal steps, exposed for tests ------------------------------------------------

// The sync state key of the download cursor: "pull_cursor:" + account id + ":" + the
// first 16 hexadecimal digits of SHA-256 of the scope.
std::string _cursor_key(const std::string& account_id, const std::string& scope);

// The uploading installation: id (the device id), name (the machine's node name, first
// 100 characters; "Drillwise device" when empty), platform, app_version "0.1.0".
nlohmann::json _device_description(db::Connection& conn);

// An account profile's id as text: a text as it is, a number in decimal.
std::string _account_id_text(const nlohmann::json& id);

}  // namespace drillwise::services::cloud
