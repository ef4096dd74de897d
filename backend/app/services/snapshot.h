// Companion snapshots: the Mac's data packed into one zip file, and the tablet's data
// directory replaced by one. The snapshot carries a consistent copy of the database and
// the small data files (account snapshots, wallpapers, discovery files) and nothing else;
// the folders used only while syncing (the git clone, the two browser profiles) and any
// stray file stay behind.
//
// A snapshot comes from outside, so an import trusts nothing in it: every member name,
// type and size is checked, and the database is checked whole (down to its schema),
// before anything in the data directory changes. Export and import run one at a time in the process.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace drillwise::services {

// The snapshot's file name; ".part" is appended while it is being written.
inline constexpr const char* SNAPSHOT_NAME = "drillwise-snapshot.zip";
// What a snapshot carries: the database file and these top-level folders of the data
// directory (account snapshots, uploaded wallpapers, captured discovery files). Nothing
// else of the data directory is exported, and an import refuses any other name.
inline constexpr const char* SNAPSHOT_DATABASE = "app.db";
inline constexpr std::array<const char*, 3> SNAPSHOT_FOLDERS = {"accounts", "wallpapers", "discovery"};
// Top-level folders of the data directory that are never exported (and never imported).
inline constexpr std::array<const char*, 3> SNAPSHOT_EXCLUDED_DIRS = {"github_repo", "browser_profile",
                                                                     "browser_profile_leetcode"};
// An archive that unpacks to more than this is refused (counted while unpacking).
inline constexpr uint64_t SNAPSHOT_MAX_UNPACKED_BYTES = uint64_t(512) << 20;
// An archive with more members than this is refused: a data directory holds a few dozen
// files, and every member costs a file on disk however small it is.
inline constexpr size_t SNAPSHOT_MAX_MEMBERS = 100'000;

// The refusals of an import, shown to the user after "Import failed: ".
inline constexpr const char* NOT_A_SNAPSHOT = "That file isn't a Drillwise snapshot (no app.db inside).";
inline constexpr const char* UNSAFE_PATHS = "Snapshot contains unsafe paths \u2014 refusing to import.";
inline constexpr const char* INTEGRITY_FAILED = "Snapshot database failed its integrity check.";
inline constexpr const char* TOO_LARGE = "Snapshot unpacks to more than 512 MB \u2014 refusing to import.";
inline constexpr const char* TOO_MANY_FILES = "Snapshot holds more than 100000 files \u2014 refusing to import.";
inline constexpr const char* STOPPED = "Drillwise is stopping, so the import was left off. Nothing was replaced.";
// A snapshot whose database a newer version made ({version}: the version found).
std::string newer_snapshot_message(int version);
// A member whose top-level name is none of the snapshot's (`name` as stored).
std::string unknown_member_message(const std::string& name);
inline constexpr const char* DATA_IN_USE =
    "Drillwise is busy with another request, so nothing was replaced. Try the import again in a moment.";

// A refusal of an import, with a message for the user. Raised before anything in the
// data directory changed.
struct SnapshotRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What an import brought in: rows of `problems`, and `progress` rows with
// solved_status 1, in the imported database.
struct ImportResult {
    int64_t problems = 0;
    int64_t solved = 0;
};

// Limits of an import; tests make them small.
struct ImportLimits {
    uint64_t max_unpacked_bytes = SNAPSHOT_MAX_UNPACKED_BYTES;
    size_t max_members = SNAPSHOT_MAX_MEMBERS;
    // How long the import waits for requests that have the database open to finish.
    std::chrono::milliseconds in_use_wait{10'000};
    // Asked between the steps of an import; once true, the import gives up (STOPPED).
    // Default: the process is stopping (app/shutdown.h).
    std::function<bool()> stop_requested;
};

// The folder a snapshot is exported to. On macOS: the folder `Drillwise` in the user's
// iCloud Drive (~/Library/Mobile Documents/com~apple~CloudDocs) when that exists, else
// ~/Downloads. Elsewhere the user's download folder: XDG_DOWNLOAD_DIR, else its entry in
// user-dirs.dirs ($XDG_CONFIG_HOME, default ~/.config), else ~/Downloads. Does not create
// it. Reads the environment; never raises.
std::filesystem::path default_export_dir();

// Writes the snapshot of the data directory to `destination` (default: the export
// folder), creating the folder when missing, and returns the finished file's path
// (folder / SNAPSHOT_NAME, replacing an earlier snapshot). Members, Deflate-compressed:
// first `app.db`, a consistent copy of the live database made with SQLite's online
// backup (other requests keep writing meanwhile), then every regular file under the
// SNAPSHOT_FOLDERS of the data directory in ascending order of paths compared component
// by component, under its relative path, except files named .DS_Store and database files
// (names with the suffix ".db", names ending in "-wal", "-shm" or "-journal", in any
// case). Other top-level files of the data directory stay behind. Symbolic links are not
// followed. The archive is written
// as folder / SNAPSHOT_NAME + ".part", flushed to disk and renamed over the target.
// Raises std::exception with a readable message on any failure (a folder that cannot be
// made, a database that cannot be copied, a file that cannot be read); an earlier
// snapshot then stays and no working file remains.
std::filesystem::path export_snapshot(const std::optional<std::filesystem::path>& destination = std::nullopt);

// Replaces the data directory's contents with the snapshot in the zip file `archive`
// (a path) and returns the counts of the imported database.
//
// Refused with SnapshotRefused, before anything in the data directory changes:
//   - a file that is not a zip archive, or is truncated or damaged (libzip's message);
//   - no member named exactly "app.db" (NOT_A_SNAPSHOT);
//   - a member name that is absolute or has a ".." component ("\" counts as a
//     separator), a symbolic-link member, a member under SNAPSHOT_EXCLUDED_DIRS or a
//     database file or side file other than app.db itself, in any case ("APP.DB",
//     "accounts/x.DB-WAL") (UNSAFE_PATHS); two members that land on the same place, also
//     on a file system that ignores case;
//   - a member whose top-level name is not exactly app.db (a file) or one of the
//     SNAPSHOT_FOLDERS (a folder), such as "hello.sh", "APP.DB" or a name with a NUL
//     inside (unknown_member_message);
//   - more than `limits.max_members` members (TOO_MANY_FILES), or more than
//     `limits.max_unpacked_bytes` unpacked, by the headers or by the bytes the members
//     really produce (TOO_LARGE); everything is unpacked and counted once before
//     anything is written;
//   - an app.db that is no SQLite database (SQLite's message), fails PRAGMA
//     integrity_check (INTEGRITY_FAILED), was made by a newer version (its user_version
//     above db::SCHEMA_VERSION: newer_snapshot_message), lacks one of the tables problems,
//     progress, submissions, review_state, reviews, settings, or cannot be brought to the
//     current schema;
//   - an app.db whose schema, once brought up to date, is not exactly the app's: any
//     other table, column, index, trigger or view (db::schema_difference's message,
//     which names it);
//   - a stop (limits.stop_requested) before the data directory is touched (STOPPED);
//   - requests that keep the live database open for longer than `limits.in_use_wait`
//     (DATA_IN_USE).
// Members are unpacked into a fresh staging folder ".snapshot-…" beside the data
// directory (inside it when its parent cannot hold one on the same file system), files
// named .DS_Store are skipped, everything unpacked is flushed to disk at once, and the
// staged database is checked, brought to the current schema, compared with the app's,
// re-graded (regrade_history_cards) and its review totals recounted. Then, with the live database out of use
// by the whole process (ExclusiveFileUse: requests wait meanwhile), its -wal, -shm and
// -journal files are deleted and every top-level item of the snapshot moves into the
// data directory: a folder replaces the folder of that name, a file replaces the file in
// one rename. Items the snapshot does not hold (browser profiles, the git clone) stay.
// The staging folder is deleted whatever happens, except after a stop: then it is left
// for the next import or start (sweep_abandoned_imports), so the stop is not held up by
// deleting a large one. A failure after the first move (a file system error) leaves the
// items moved so far and is raised as std::exception.
ImportResult import_snapshot(const std::filesystem::path& archive, const ImportLimits& limits = {});
// The same for a snapshot held in memory (an upload).
ImportResult import_snapshot(std::string_view archive_bytes, const ImportLimits& limits = {});

// Deletes the staging folders that stopped imports of this data directory left behind.
// Ignores errors; never raises.
void sweep_abandoned_imports();

}  // namespace drillwise::services
