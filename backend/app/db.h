// The study database: opening a ready connection (schema and migrations on every open),
// the settings store with its defaults, and the one timestamp text every module writes.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/sqlite.h"

namespace drillwise::db {

// The current UTC time as ISO 8601 text with six fractional digits and "+00:00", e.g.
// 2026-03-01T09:15:00.250000+00:00; the fraction is left out when it is exactly zero.
std::string utcnow_iso();

// Opens the database at `path` (default: the configured DB_PATH), after making sure the
// data directories exist; creates every table and index that is missing and runs the
// migration steps, each committing on its own. Raises DbError when the file cannot be
// opened or a migration fails (a stored timestamp that is not ISO 8601 fails the
// one-time re-grading and with it the open).
Connection connect(const std::optional<std::string>& path = std::nullopt);

// The stored value of `key`; without a row, its default; without a default, "".
// A stored empty value wins over the default.
std::string get_setting(Connection& conn, const std::string& key);

// Inserts or replaces the row for `key` and commits at once, which also makes every
// earlier uncommitted write on this connection durable (callers rely on that).
void set_setting(Connection& conn, const std::string& key, const std::string& value);

// Every default key overlaid with every stored row.
std::map<std::string, std::string> get_all_settings(Connection& conn);

}  // namespace drillwise::db
