// Which practice-site account's study data is live. Each account (a site and a user name)
// keeps its progress, cards, reviews, submissions, prompts and sync history; signing in
// as another account snapshots the live data set to a file under the data directory,
// swaps in the other account's, and scrubs rows whose recorded origin is the other site.
// Also the wipe of this installation's local data.
//
// Design rule: nothing is deleted from the study tables before the outgoing account's
// data is safely in its snapshot file.
//
// Plain functions on the caller's connection and thread; no locks. Callers keep syncs
// and wipes apart (one practice-site sync at a time, the wipe under the cloud sync lock).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/sqlite.h"

namespace drillwise::services {

// Settings that belong to an account: the GitHub sync repository is one NeetCode user's.
inline constexpr std::array<const char*, 1> ACCOUNT_SETTINGS = {"github_repo_url"};
// Key of the data that existed before any account was adopted; also the cloud scope of
// an installation without a live account.
inline constexpr const char* LEGACY_KEY = "legacy:pre-accounts";
// Cache folders directly under the data directory that the local wipe deletes.
inline constexpr std::array<const char*, 5> LOCAL_CACHE_DIRS = {"accounts", "browser_profile",
                                                                "browser_profile_leetcode", "discovery", "github_repo"};

// "{source}:{slug}" where the slug is the user name ("unknown" when absent or empty) in
// lower case with every character but letters and digits of any script, "-", "_" and
// "." replaced by "_": "Sample User" on NeetCode gives "neetcode:sample_user".
std::string account_key(const std::string& source, const std::optional<std::string>& username);

// Makes the account of `source` ("neetcode" or "leetcode") and `username` the live data
// set. Returns false, changing nothing, when it already is. Otherwise: when another
// account is live, its data set is written to its snapshot file, the study tables are
// emptied (sync_log rows still "running" stay) and this account's snapshot, if any, is
// restored; when no account was adopted yet, existing data is written to the legacy
// snapshot and stays live. Then rows of the other site are scrubbed and the key is
// stored. Commits; returns true.
//
// Earlier uncommitted writes of the caller are committed first. Everything after the
// outgoing snapshot is one transaction: when the snapshot cannot be written, nothing
// changes; when a later step fails (an unreadable snapshot, a row the database refuses)
// the live data and key stay as they were. Raises std::invalid_argument for another
// source, filesystem errors, nlohmann::json::exception or DbError.
bool ensure_active(db::Connection& conn, const std::string& source, const std::optional<std::string>& username);

// Wipes this installation's local data: every row of the study tables, the undo records
// of the review loop (they hold copies of reviews and notes), the catalog, the cloud
// sync tables and the settings (committed in one transaction), then the cache
// folders (LOCAL_CACHE_DIRS), ignoring errors while deleting. Returns how many rows
// problems, progress, reviews and submissions held before. A cache folder that resolves
// outside the data directory stops the wipe with std::runtime_error("Refusing to clear a
// cache path outside Drillwise data.") and is left untouched. The database file and the
// wallpapers stay.
std::map<std::string, int64_t> clear_local_cache(db::Connection& conn);

// ---- Internal steps, exposed for tests ------------------------------------------------

// Removes from the live data what belongs to the other site than `source`, judged by the
// provenance columns (a "leetcode" prefix, any letter case, is LeetCode; any other
// non-null value NeetCode): its submissions with their prompts and review links, its
// solve dates (source "unavailable"), its solved statuses, then the open prompts and
// never-reviewed cards of problems left unsolved. Idempotent; does not commit.
void _scrub_foreign(db::Connection& conn, const std::string& source);

// True when any of progress, reviews, review_state or submissions has a row.
bool _has_study_data(db::Connection& conn);

}  // namespace drillwise::services
