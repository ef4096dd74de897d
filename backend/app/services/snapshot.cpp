#include "app/services/snapshot.h"

#include <fcntl.h>
#include <pwd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "app/config.h"
#include "app/db.h"
#include "app/review_totals.h"
#include "app/schema_check.h"
#include "app/services/cloud/device_identity.h"
#include "app/services/review_init.h"
#include "app/shutdown.h"
#include "platform/sqlite.h"
#include "platform/zip_archive.h"

namespace drillwise::services {

namespace {

namespace fs = std::filesystem;

// The tables without which a database is no Drillwise study database.
constexpr std::array<const char*, 6> REQUIRED_TABLES = {"problems", "progress", "submissions",
                                                        "review_state", "reviews", "settings"};
constexpr std::array<const char*, 3> DATABASE_SIDE_SUFFIXES = {"-wal", "-shm", "-journal"};

// Export and import both work on the whole data directory and on the one ".part" file;
// two at once would interleave their moves.
std::mutex& _snapshot_lock() {
    static std::mutex lock;
    return lock;
}

std::string _lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool _ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The database and its side files travel only as the online copy: a live file copied
// as it is would be torn, and a journal or WAL beside the imported file would be played
// into it. SQLite names its side files by appending to the database's name, so the test
// is on the end of the name: an account file of a user called "dan-walsh" is data. Case
// does not count: on a file system that ignores it, "APP.DB-WAL" is app.db's WAL.
bool _is_database_file(const std::string& name) {
    const std::string lower = _lower(name);
    if (_ends_with(lower, ".db")) return true;
    return std::any_of(DATABASE_SIDE_SUFFIXES.begin(), DATABASE_SIDE_SUFFIXES.end(),
                       [&](const char* suffix) { return _ends_with(lower, suffix); });
}

bool _is_snapshot_folder(const std::string& name) {
    return std::any_of(SNAPSHOT_FOLDERS.begin(), SNAPSHOT_FOLDERS.end(),
                       [&](const char* folder) { return name == folder; });
}

// A stored name as the user may read it: bytes below 0x20 (a NUL among them) as \xNN.
std::string _printable(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            out += c;
        } else {
            const char* digits = "0123456789abcdef";
            out += "\\x";
            out += digits[(static_cast<unsigned char>(c) >> 4) & 0xf];
            out += digits[static_cast<unsigned char>(c) & 0xf];
        }
    }
    return out.size() > 80 ? out.substr(0, 80) + "\u2026" : out;
}

bool _is_excluded_dir(const std::string& name) {
    return std::any_of(SNAPSHOT_EXCLUDED_DIRS.begin(), SNAPSHOT_EXCLUDED_DIRS.end(),
                       [&](const char* dir) { return name == dir; });
}

[[noreturn]] void _system_fail(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Flushes a file, or a folder's list of names, to disk.
void _sync_to_disk(const fs::path& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) _system_fail("cannot open", path);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the rename is then as durable as they allow.
    if (rc != 0 && !(folder && (err == EINVAL || err == ENOTSUP))) {
        errno = err;
        _system_fail("cannot flush", path);
    }
}

// A path without a trailing separator ("data/" and "data" name the same folder).
fs::path _absolute_folder(const fs::path& folder) {
    fs::path full = fs::absolute(folder).lexically_normal();
    if (full.filename().empty() && full.has_parent_path()) full = full.parent_path();
    return full;
}

// ---- export ---------------------------------------------------------------------------

fs::path _home() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return fs::path("/");
}

// A folder as the XDG user-dirs files write it: "$HOME/Downloads" or an absolute path.
std::optional<fs::path> _xdg_folder(std::string value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        return _home() / fs::path(value.substr(std::min<size_t>(value.size(), 6)));
    if (!value.empty() && value.front() == '/') return fs::path(value);
    return std::nullopt;
}

std::optional<fs::path> _xdg_download_dir() {
    if (const char* env = std::getenv("XDG_DOWNLOAD_DIR"); env && *env)
        if (auto folder = _xdg_folder(env)) return folder;
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    const fs::path config = config_home && *config_home == '/' ? fs::path(config_home) : _home() / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    std::optional<fs::path> found;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const std::string key = "XDG_DOWNLOAD_DIR=";
        if (line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        value.erase(value.find_last_not_of(" \t\r") + 1);
        found = _xdg_folder(value);
    }
    return found;
}

// The regular files of the data directory that a snapshot carries, relative to it, in
// ascending order compared component by component (fs::path's own order): those under
// the SNAPSHOT_FOLDERS, and nothing at the top level, where only the database belongs.
std::vector<fs::path> _exported_files(const fs::path& data_dir) {
    std::vector<fs::path> files;
    if (!fs::exists(data_dir)) return files;
    // Symbolic links are neither followed nor exported: a link could reach far outside
    // the data directory.
    for (auto it = fs::recursive_directory_iterator(data_dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = it->path().lexically_relative(data_dir);
        if (it.depth() == 0) {
            if (!_is_snapshot_folder(rel.string()) || it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || it->is_symlink()) continue;
        const std::string name = rel.filename().string();
        if (name == ".DS_Store" || _is_database_file(name)) continue;
        files.push_back(rel);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A new, empty temporary file "drillwise-snapshot-….db" that is deleted, with any side
// files SQLite made beside it, when the object goes.
class _TemporaryDatabase {
  public:
    _TemporaryDatabase() {
        std::string pattern = (fs::temp_directory_path() / "drillwise-snapshot-XXXXXX.db").string();
        const int fd = ::mkstemps(pattern.data(), 3);
        if (fd < 0) _system_fail("cannot create a temporary file", pattern);
        ::close(fd);
        path_ = pattern;
    }
    ~_TemporaryDatabase() {
        std::error_code ec;
        fs::remove(path_, ec);
        for (const char* suffix : DATABASE_SIDE_SUFFIXES) fs::remove(path_.string() + suffix, ec);
    }
    _TemporaryDatabase(const _TemporaryDatabase&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// ---- import ---------------------------------------------------------------------------

// A member name as a path inside the staging folder (empty for the folder itself, as
// "./" names it), or nullopt when it is empty, absolute ("/x", "\x", "C:x") or climbs
// with "..". "\" separates components as "/" does (archivers on Windows write it), "."
// and empty components fall away.
std::optional<fs::path> _member_path(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return std::nullopt;
    fs::path rel;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") rel /= std::string(part);
        start = end + 1;
    }
    return rel;
}

// Members an export never writes and an import must never place: anything in the
// folders of the sync machinery (a git clone brings hooks that git would run, a browser
// profile a session), and database files other than app.db (a WAL or journal beside the
// imported database would be played into it after its check).
bool _never_imported(const fs::path& rel) {
    if (_is_excluded_dir(_lower(rel.begin()->string()))) return true;
    return rel != SNAPSHOT_DATABASE && _is_database_file(rel.filename().string());
}

// Whether the snapshot may hold `rel` (a member that passed _never_imported): app.db as
// a file, or anything in one of the snapshot's folders. Names are compared exactly:
// "APP.DB" or "Accounts" would be other names on one file system and the same on another.
bool _known_member(const fs::path& rel, bool directory) {
    const std::string top = rel.begin()->string();
    if (top == SNAPSHOT_DATABASE) return rel == SNAPSHOT_DATABASE && !directory;
    return _is_snapshot_folder(top) && (directory || rel != top);
}

struct _Planned {
    uint64_t index;
    fs::path rel;
    bool directory;
};

// The members to unpack, checked for safe names and places. Raises SnapshotRefused.
std::vector<_Planned> _plan(const platform::ZipReader& archive, const ImportLimits& limits) {
    const auto& members = archive.members();
    const bool has_database = std::any_of(members.begin(), members.end(), [](const platform::ZipMember& m) {
        return m.name == "app.db" && !m.is_directory;
    });
    if (!has_database) throw SnapshotRefused(NOT_A_SNAPSHOT);
    if (members.size() > limits.max_members) throw SnapshotRefused(TOO_MANY_FILES);

    std::vector<_Planned> plan;
    // Places as a file system that ignores case sees them (macOS, the tablet).
    std::set<std::string> files, folders;
    uint64_t declared = 0;
    for (const auto& m : members) {
        if (m.name.find('\0') != std::string::npos) throw SnapshotRefused(unknown_member_message(m.name));
        auto rel = _member_path(m.name);
        if (rel && rel->empty() && m.is_directory && !m.is_symlink) continue;  // "./": the snapshot's root
        if (!rel || rel->empty() || m.is_symlink || _never_imported(*rel)) throw SnapshotRefused(UNSAFE_PATHS);
        if (!m.is_directory && rel->filename() == ".DS_Store") continue;
        if (!_known_member(*rel, m.is_directory)) throw SnapshotRefused(unknown_member_message(m.name));
        const std::string place = _lower(rel->generic_string());
        if (m.is_directory) {
            folders.insert(place);
        } else if (!files.insert(place).second) {
            throw SnapshotRefused(UNSAFE_PATHS);  // two members for one file
        }
        // Trusted only to refuse early; what the members really produce is counted below.
        if (!m.is_directory) declared += std::min(m.declared_size, limits.max_unpacked_bytes + 1);
        plan.push_back({m.index, *rel, m.is_directory});
    }
    if (declared > limits.max_unpacked_bytes) throw SnapshotRefused(TOO_LARGE);
    // A file must not stand where another member needs a folder.
    for (const auto& file : files) {
        if (folders.count(file)) throw SnapshotRefused(UNSAFE_PATHS);
        for (size_t slash = file.rfind('/'); slash != std::string::npos && slash > 0; slash = file.rfind('/', slash - 1))
            if (files.count(file.substr(0, slash))) throw SnapshotRefused(UNSAFE_PATHS);
    }
    return plan;
}

// Gives up (STOPPED) once a stop is asked for.
void _check_stop(const ImportLimits& limits) {
    if (limits.stop_requested ? limits.stop_requested() : shutdown::requested()) throw SnapshotRefused(STOPPED);
}

// Unpacks every planned file once without writing anything, counting the bytes, so a
// bomb or a damaged member is refused before the disk is touched.
void _verify(platform::ZipReader& archive, const std::vector<_Planned>& plan, const ImportLimits& limits) {
    uint64_t left = limits.max_unpacked_bytes;
    for (const auto& item : plan) {
        _check_stop(limits);
        if (item.directory) continue;
        try {
            left -= archive.read(item.index, [](std::string_view) {}, left);
        } catch (const platform::ZipSizeExceeded&) {
            throw SnapshotRefused(TOO_LARGE);
        } catch (const platform::ZipError& e) {
            throw SnapshotRefused(std::string("The snapshot file is damaged (") + e.what() + ").");
        }
    }
}

constexpr const char* STAGING_PREFIX = ".snapshot-";
// A file in every staging folder that holds the data directory it was made for, so that
// a sweep deletes only the leftovers of its own data directory.
constexpr const char* STAGING_OWNER = ".drillwise-import-of";

// A fresh folder ".snapshot-…" beside the data directory, or inside it when the parent
// cannot hold one on the same file system (the moves into the data directory must be
// renames). Deleted with everything in it when the object goes, unless abandoned.
class _StagingFolder {
  public:
    explicit _StagingFolder(const fs::path& data_dir) {
        struct stat data_info {};
        if (::stat(data_dir.c_str(), &data_info) != 0) _system_fail("cannot read", data_dir);
        int last_error = 0;
        for (const fs::path& where : {data_dir.parent_path(), data_dir}) {
            std::string pattern = (where / (std::string(STAGING_PREFIX) + "XXXXXX")).string();
            if (!::mkdtemp(pattern.data())) {
                last_error = errno;
                continue;
            }
            struct stat info {};
            if (::stat(pattern.c_str(), &info) == 0 && info.st_dev == data_info.st_dev) {
                path_ = pattern;
                std::ofstream(path_ / STAGING_OWNER, std::ios::binary) << data_dir.string();
                return;
            }
            ::rmdir(pattern.c_str());
            last_error = EXDEV;
        }
        errno = last_error;
        _system_fail("cannot make a staging folder for the import", data_dir);
    }
    ~_StagingFolder() {
        if (abandoned_) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    _StagingFolder(const _StagingFolder&) = delete;
    const fs::path& path() const { return path_; }
    // Leaves the folder for a later sweep: deleting many files would hold up a stop.
    void abandon() { abandoned_ = true; }

  private:
    fs::path path_;
    bool abandoned_ = false;
};

// Deletes the staging folders of `data_dir` that an import left (it was stopped).
void _sweep(const fs::path& data_dir) {
    std::error_code ec;
    for (const fs::path& where : {data_dir.parent_path(), data_dir}) {
        std::vector<fs::path> leftovers;
        for (auto it = fs::directory_iterator(where, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (it->path().filename().string().rfind(STAGING_PREFIX, 0) != 0 || it->is_symlink()) continue;
            std::ifstream owner(it->path() / STAGING_OWNER, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(owner)), std::istreambuf_iterator<char>());
            if (owner && text == data_dir.string()) leftovers.push_back(it->path());
        }
        ec.clear();
        for (const auto& folder : leftovers) fs::remove_all(folder, ec);
    }
}

// Writes one member to `target`, which must not exist yet (O_EXCL; no link is ever
// followed). Flushed to disk with all the others afterwards (_flush_staged).
void _unpack_file(platform::ZipReader& archive, uint64_t index, const fs::path& target, uint64_t& left) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) _system_fail("cannot create", target);
    try {
        left -= archive.read(
            index,
            [&](std::string_view chunk) {
                while (!chunk.empty()) {
                    const ssize_t n = ::write(fd, chunk.data(), chunk.size());
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) _system_fail("cannot write", target);
                    chunk.remove_prefix(static_cast<size_t>(n));
                }
            },
            left);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) _system_fail("cannot write", target);
}

// Every unpacked file whole on disk before any is renamed into place. One flush of the
// file system where the system has it: a flush per file made an archive of many small
// files take minutes.
void _flush_staged(const fs::path& staging, const std::vector<fs::path>& files) {
#ifdef __linux__
    (void)files;
    const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) _system_fail("cannot open", staging);
    const int rc = static_cast<int>(::syscall(SYS_syncfs, fd));
    const int err = errno;
    ::close(fd);
    if (rc != 0) {
        errno = err;
        _system_fail("cannot flush", staging);
    }
#else
    for (const auto& file : files) _sync_to_disk(file, false);
#endif
}

void _unpack(platform::ZipReader& archive, const std::vector<_Planned>& plan, const fs::path& staging,
             const ImportLimits& limits) {
    uint64_t left = limits.max_unpacked_bytes;
    std::set<fs::path> made;  // folders known to exist
    std::vector<fs::path> written;
    for (const auto& item : plan) {
        _check_stop(limits);
        const fs::path target = (staging / item.rel).lexically_normal();
        const fs::path back = target.lexically_relative(staging);
        if (back.empty() || *back.begin() == "..") throw SnapshotRefused(UNSAFE_PATHS);
        try {
            const fs::path folder = item.directory ? target : target.parent_path();
            if (made.insert(folder).second) fs::create_directories(folder);
            if (item.directory) continue;
            _unpack_file(archive, item.index, target, left);
            written.push_back(target);
        } catch (const platform::ZipSizeExceeded&) {
            throw SnapshotRefused(TOO_LARGE);
        } catch (const platform::ZipError& e) {
            throw SnapshotRefused(std::string("The snapshot file is damaged (") + e.what() + ").");
        } catch (const fs::filesystem_error& e) {
            throw SnapshotRefused("Could not unpack the snapshot (" + e.code().message() + ": " +
                                  e.path1().filename().string() + ").");
        }
    }
    _check_stop(limits);
    _flush_staged(staging, written);
}

// Checks the staged database whole and counts what it holds. Raises SnapshotRefused.
ImportResult _check_database(const fs::path& file) {
    try {
        db::Connection conn(file.string());
        const db::Value first = conn.scalar("PRAGMA integrity_check");
        if (!first.is_text() || first.as_text() != "ok") throw SnapshotRefused(INTEGRITY_FAILED);
        // Never relabelled as this version's: a newer one may store things this one
        // does not know.
        const int64_t version = conn.scalar("PRAGMA user_version").as_int();
        if (version > db::SCHEMA_VERSION) throw SnapshotRefused(newer_snapshot_message(static_cast<int>(version)));
        for (const char* table : REQUIRED_TABLES) {
            if (conn.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {table}).as_int() == 0)
                throw SnapshotRefused(std::string("That file isn't a Drillwise snapshot (its database has no ") + table +
                                      " table).");
        }
        ImportResult result;
        result.problems = conn.scalar("SELECT count(*) FROM problems").as_int();
        result.solved = conn.scalar("SELECT count(*) FROM progress WHERE solved_status = 1").as_int();
        return result;
    } catch (const db::DbError& e) {
        // Not a database at all, or one SQLite cannot read: SQLite's own words.
        throw SnapshotRefused(db::describe_result_code(e.code));
    }
}

// The first way the schema of the database `file` differs from the app's, read without
// bringing it up to date (for a file that could not be).
std::optional<std::string> _schema_difference(const fs::path& file) {
    try {
        db::Connection conn(file.string());
        return db::schema_difference(conn);
    } catch (const db::DbError&) {
        return std::nullopt;
    }
}

// Brings the staged database to the current schema (on this copy only), refuses it
// unless its schema is then exactly the app's, and re-grades its history cards and
// recounts its review totals (derived data that came from outside), as the server does
// at start; then folds its WAL back so that the file alone holds it all.
void _prepare_database(const fs::path& file) {
    std::optional<db::Connection> conn;
    try {
        conn.emplace(db::connect(file.string()));
    } catch (const std::exception& e) {
        // A foreign table or column is the likely cause: name it when it is.
        if (auto difference = _schema_difference(file)) throw SnapshotRefused(*difference);
        throw SnapshotRefused(std::string("The snapshot's database could not be brought up to date (") + e.what() +
                              ").");
    }
    try {
        // Before anything else writes to it: a planted trigger must not run.
        if (auto difference = db::schema_difference(*conn)) throw SnapshotRefused(*difference);
        regrade_history_cards(*conn);
        conn->begin_write();
        db::rebuild_review_totals(*conn);
        conn->commit();
        conn->query("PRAGMA wal_checkpoint(TRUNCATE)");
        conn.reset();
    } catch (const SnapshotRefused&) {
        throw;
    } catch (const std::exception& e) {
        throw SnapshotRefused(std::string("The snapshot's database could not be brought up to date (") + e.what() +
                              ").");
    }
    std::error_code ec;
    for (const char* suffix : DATABASE_SIDE_SUFFIXES) fs::remove(file.string() + suffix, ec);
}

// Puts `from` where `to` is: a folder that stands there is first renamed aside into
// `set_aside` (deleted with the staging folder, once the database is back in use: a
// folder of many files takes long to delete), a file replaces the old one in one rename.
void _move_into_place(const fs::path& from, const fs::path& to, const fs::path& set_aside) {
    std::error_code ec;
    const bool folder = fs::is_directory(fs::symlink_status(from));
    if (folder || fs::is_directory(fs::symlink_status(to, ec))) {
        fs::rename(to, set_aside, ec);
        if (ec) fs::remove_all(to, ec);  // errors ignored: the rename below says what is wrong
    }
    fs::rename(from, to);
}

// Takes the live database out of use, waiting up to limits.in_use_wait for requests that
// have it open, in short turns so that a stop is seen.
void _take_out_of_use(std::optional<db::ExclusiveFileUse>& out_of_use, const fs::path& db_path,
                      const ImportLimits& limits) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + limits.in_use_wait;
    for (;;) {
        _check_stop(limits);
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        try {
            out_of_use.emplace(db_path.string(), std::clamp(left, milliseconds(1), milliseconds(250)));
            return;
        } catch (const db::DbError&) {
            if (steady_clock::now() >= deadline) throw SnapshotRefused(DATA_IN_USE);
        }
    }
}

ImportResult _import(platform::ZipReader& archive, const ImportLimits& limits) {
    const auto& cfg = config::config();
    const std::vector<_Planned> plan = _plan(archive, limits);
    _verify(archive, plan, limits);

    const fs::path data_dir = _absolute_folder(cfg.DATA_DIR);
    fs::create_directories(data_dir);
    _sweep(data_dir);
    _StagingFolder staging(data_dir);
    std::optional<db::ExclusiveFileUse> out_of_use;
    ImportResult result;
    try {
        _unpack(archive, plan, staging.path(), limits);
        const fs::path staged_db = staging.path() / SNAPSHOT_DATABASE;
        result = _check_database(staged_db);
        _check_stop(limits);
        _prepare_database(staged_db);
        // The exporter's device identity stays behind: this installation uploads as itself.
        cloud::reset_imported_identity(staged_db, cfg.DB_PATH);
        // From here on the live database is out of use: requests that need it wait, and
        // none has it open, so none can see a half-replaced file or write into the old one.
        _take_out_of_use(out_of_use, cfg.DB_PATH, limits);
        _check_stop(limits);  // the last moment at which nothing has been replaced
    } catch (const SnapshotRefused& e) {
        if (std::string_view(e.what()) == STOPPED) staging.abandon();
        throw;
    }

    std::set<fs::path> top_level;
    for (const auto& item : plan) top_level.insert(*item.rel.begin());

    for (const char* suffix : DATABASE_SIDE_SUFFIXES) {
        const fs::path side = cfg.DB_PATH.string() + suffix;
        std::error_code ec;
        if (!fs::remove(side, ec) && ec && ec != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("cannot delete", side, ec);
    }
    for (const auto& item : top_level)
        _move_into_place(staging.path() / item, data_dir / item, staging.path() / (".replaced-" + item.string()));
    _sync_to_disk(data_dir, true);
    return result;
}

}  // namespace

std::string newer_snapshot_message(int version) {
    return "This snapshot was made by a newer Drillwise (data version " + std::to_string(version) +
           "); update Drillwise to import it.";
}

std::string unknown_member_message(const std::string& name) {
    return "Snapshot contains a file Drillwise does not make (" + _printable(name) + ") \u2014 refusing to import.";
}

void sweep_abandoned_imports() {
    try {
        std::lock_guard lock(_snapshot_lock());
        _sweep(_absolute_folder(config::config().DATA_DIR));
    } catch (const std::exception&) {
        // A leftover folder costs only space; the next import tries again.
    }
}

fs::path default_export_dir() {
    const fs::path home = _home();
#ifdef __APPLE__
    const fs::path icloud = home / "Library" / "Mobile Documents" / "com~apple~CloudDocs";
    std::error_code ec;
    if (fs::is_directory(icloud, ec)) return icloud / "Drillwise";
    return home / "Downloads";
#else
    // The desktop's own "Downloads", wherever the user's folders file puts it.
    if (auto folder = _xdg_download_dir()) return _absolute_folder(*folder);
    return home / "Downloads";
#endif
}

fs::path export_snapshot(const std::optional<fs::path>& destination) {
    std::lock_guard lock(_snapshot_lock());
    const fs::path folder = _absolute_folder(destination ? *destination : default_export_dir());
    fs::create_directories(folder);
    const fs::path target = folder / SNAPSHOT_NAME;
    const fs::path part = folder / (std::string(SNAPSHOT_NAME) + ".part");
    try {
        _TemporaryDatabase copy;
        {
            // A connection of its own, closed before the archive is written.
            db::Connection source = db::connect();
            cloud::name_rows_for_export(source);
            db::backup_database(source, copy.path().string());
        }
        const fs::path data_dir = config::config().DATA_DIR;
        platform::ZipWriter archive(part);
        archive.add_file("app.db", copy.path());
        for (const auto& rel : _exported_files(data_dir)) archive.add_file(rel.generic_string(), data_dir / rel);
        archive.close();
        _sync_to_disk(part, false);
        fs::rename(part, target);
        _sync_to_disk(folder, true);
    } catch (...) {
        std::error_code ec;
        fs::remove(part, ec);
        throw;
    }
    return target;
}

ImportResult import_snapshot(const fs::path& archive, const ImportLimits& limits) {
    std::lock_guard lock(_snapshot_lock());
    std::optional<platform::ZipReader> reader;
    try {
        reader.emplace(platform::ZipReader::open_file(archive));
    } catch (const platform::ZipError& e) {
        throw SnapshotRefused(e.what());
    }
    return _import(*reader, limits);
}

ImportResult import_snapshot(std::string_view archive_bytes, const ImportLimits& limits) {
    std::lock_guard lock(_snapshot_lock());
    std::optional<platform::ZipReader> reader;
    try {
        reader.emplace(platform::ZipReader::open_bytes(archive_bytes));
    } catch (const platform::ZipError& e) {
        throw SnapshotRefused(e.what());
    }
    return _import(*reader, limits);
}

}  // namespace drillwise::services
