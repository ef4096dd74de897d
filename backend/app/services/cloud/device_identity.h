// What makes a database this installation's in the account exchange, and giving an
// imported database (a companion snapshot of another installation) an identity of its
// own. The snapshot carries the exporter's device id, account profile, pending sign-in
// and last exchange; left as they are, the importer would upload as the exporter. What
// lets the exchange go on without sending or losing anything again stays: the tracked
// entities, versions, outbox and download cursors, as long as the importer is signed in
// to the same account as the exporter (or to none).
#pragma once

#include <filesystem>

#include "platform/sqlite.h"

namespace drillwise::services::cloud {

// Gives `conn`'s database a fresh device identity, in one committed transaction:
//   - a new device id;
//   - no pending sign-in, last exchange time, summary or error;
//   - the account profile of this installation (`own_account_json`, the canonical JSON
//     of the profile the replaced database held; empty when it held none). With one,
//     it replaces the imported profile; when the imported data was tracked for another
//     account (or none), its tracked entities, versions, outbox and cursors are
//     dropped, so nothing of that account is sent to this one and everything is staged
//     afresh. Without one, the imported profile stays as the record of whose account
//     the tracking belongs to (this installation holds no token for it: it shows
//     signed out, and a sign-in to another account drops the tracking, as always).
// Raises DbError.
void reset_device_identity(db::Connection& conn, const std::string& own_account_json);

// Before a copy of the database leaves as a snapshot: gives every review and submission
// that has no cloud id yet its id (cloud::ensure_entity_ids), committed. A row without
// one would otherwise get a different random id on each side and arrive twice once
// both sync. Raises DbError.
void name_rows_for_export(db::Connection& conn);

// reset_device_identity on the database file `imported`, with the profile held by the
// database file `live` (none when that file does not exist). Both files must be out of
// use by the exchange. Raises DbError.
void reset_imported_identity(const std::filesystem::path& imported, const std::filesystem::path& live);

}  // namespace drillwise::services::cloud
