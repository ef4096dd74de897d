// The study database: opening a ready connection, the schema version and its migration
// steps, the registry of the tables, the settings store with its defaults, and the one
// timestamp text every module writes.
//
// What this module keeps true: a file that `connect` hands out has every table, column
// and index of the current schema, and its `PRAGMA user_version` says so. The migration
// steps run once per file (at start, and when a file that is new or older is opened),
// not on every connection. A file only moves forward: columns and indexes are added,
// never removed.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "platform/sqlite.h"

namespace drillwise::db {

// The schema version a ready file carries in `PRAGMA user_version`.
// 2: WAL journal; 3: the review_undo table; 4: the running totals of the reviews
// (review_totals.h); 5: the schedule_undo table; 6: the card_marks table (suspended,
// reset and hand-set due cards, services/card_marks.h) and its undo records.
inline constexpr int SCHEMA_VERSION = 6;

// One practice account's study data, parents before children (so delete in reverse).
// An account switch swaps exactly these; a snapshot and the cloud staging read them.
inline constexpr std::array<const char*, 7> STUDY_TABLES = {
    "progress", "review_state", "card_marks", "submissions", "reviews", "pending_events", "sync_log"};
// The bookkeeping of the cloud exchange.
inline constexpr std::array<const char*, 4> CLOUD_SYNC_TABLES = {"cloud_sync_entities", "cloud_sync_outbox",
                                                                 "cloud_sync_state", "cloud_sync_versions"};
// Every table of the schema, parents before children: the catalogue, the study data,
// the undo records of the review loop and of a rescheduling, the settings and the cloud
// bookkeeping.
inline constexpr std::array<const char*, 16> ALL_TABLES = {
    "problems", "progress", "review_state", "card_marks", "submissions", "reviews", "pending_events", "sync_log",
    "review_undo", "schedule_undo", "card_mark_undo", "settings", "cloud_sync_entities", "cloud_sync_outbox", "cloud_sync_state",
    "cloud_sync_versions"};

// The current UTC time as ISO 8601 text with six fractional digits and "+00:00", e.g.
// 2026-03-01T09:15:00.250000+00:00; the fraction is left out when it is exactly zero.
std::string utcnow_iso();

// Opens the database at `path` (default: the configured DB_PATH) with foreign keys on,
// recursive triggers on, the SQL functions of the review totals defined, a 5-second busy
// wait and full syncs (an acknowledged write survives a power loss). The connection is
// kept open for this thread when it closes, and the thread's next connect to the same
// file takes it back (Connection::open_kept) without opening and reading the schema
// again; Connection::close_kept() closes those of every thread (before the file is
// replaced or deleted). The file is in WAL mode, so readers never hold up a writer's commit. A file at
// SCHEMA_VERSION is handed out after one version read. Any other file (new, or from an
// older version) is brought up to date first under the write lock: every missing table
// and index is created and the column migration steps run in their order; a brand-new
// file is also marked as needing no re-grading of history cards (it has none). When the
// data directory is missing (it was deleted while the server ran) it is created again.
// Raises DbError when the file cannot be opened or a step fails.
//
// The one-time re-grading of history cards in an older file belongs to the services
// (services::regrade_history_cards); the server runs it at start.
Connection connect(const std::optional<std::string>& path = std::nullopt);

// The stored value of `key`; without a row, its default; without a default, "".
// A stored empty value wins over the default.
std::string get_setting(Connection& conn, const std::string& key);

// Inserts or replaces the row for `key` and commits at once, which also makes every
// earlier uncommitted write on this connection durable (callers rely on that).
void set_setting(Connection& conn, const std::string& key, const std::string& value);

// Inserts or replaces the row for `key` without committing: for a change that writes
// several settings, or settings and rows, in one transaction.
void put_setting(Connection& conn, const std::string& key, const std::string& value);

// Every default key overlaid with every stored row.
std::map<std::string, std::string> get_all_settings(Connection& conn);

}  // namespace drillwise::db
