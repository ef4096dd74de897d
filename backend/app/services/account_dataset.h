// Moving one account's study data set between the live tables and its snapshot file
// (DATA_DIR/accounts/{key with ":" as "__"}.json): a JSON object of every study table's
// rows, column by column, and the account-scoped settings, in the spaced JSON form.
// Rows of a sync that is still running never leave the live tables.
#pragma once

#include <filesystem>
#include <string>

#include "platform/sqlite.h"

namespace drillwise::services {

// Writes the live data set to the key's snapshot file, replacing an earlier one only once
// the new one is fully on disk. Sync log rows that are "running" (or have no status)
// are left out. Raises filesystem errors; reads only.
void _dump(db::Connection& conn, const std::string& key);

// Empties the study tables, children first, keeping sync log rows that are "running" or
// have no status, drops the undo records of the review loop, and sets the
// account-scoped settings to "". Does not commit.
void _clear(db::Connection& conn);

// Inserts the rows of the key's snapshot file, if there is one: members that name no
// column are ignored, sync log rows get fresh ids, rows that break a key, not-null or
// check constraint are skipped. Non-empty account-scoped settings are written. Does not
// commit. Raises nlohmann::json::exception for a file that does not parse and DbError
// for a row the database refuses (a problem not in the catalog).
void _restore(db::Connection& conn, const std::string& key);

// ---- Internal steps, exposed for tests ------------------------------------------------

// The snapshot file of an account key.
std::filesystem::path _snapshot_path(const std::string& key);

}  // namespace drillwise::services
