// Tools for the companion snapshot tests: zip archives written byte by byte (so a test
// can give a member any name, type, claimed size or checksum, as a hostile archive
// would), and whole-state readers that compare two databases row for row and two
// folders file for file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::testing {

// One member of a hand-made archive.
struct ZipEntry {
    std::string name;
    std::string content;
    bool deflate = true;
    // The Unix mode kept in the external attributes (S_IFLNK | 0777 makes a link whose
    // target is `content`); default a regular file 0644.
    uint32_t unix_mode = 0100644;
    std::optional<uint32_t> claimed_size{};  // the unpacked size the headers state; default the real one
    std::optional<uint32_t> claimed_crc{};   // the checksum the headers state; default the real one
};

// A zip archive of `entries` in order: local headers, data, central directory, end
// record (with the Zip64 end record when there are 0xffff members or more). Sizes and
// checksums agree between local and central headers, so the archive passes a
// consistency check unless the content itself lies.
std::string make_zip(const std::vector<ZipEntry>& entries);

// The bytes of a small, valid study database (every table of the schema, made by
// db::connect) with one solved problem "two-sum".
std::string study_database_bytes();

// The same database after `sql` ran on it (a script; may change anything) and with
// PRAGMA user_version set to `user_version` when given.
std::string study_database_bytes(const std::string& sql, std::optional<int> user_version = std::nullopt);

// Every row of every table of the schema in the database file `db_path`, by table, in
// rowid order. Opens its own connection (no schema step runs).
using TableRows = std::map<std::string, std::vector<std::vector<db::Value>>>;
TableRows table_rows(const std::filesystem::path& db_path);

// `rows` without the device id of cloud_sync_state: an import gives the database a
// device identity of its own, and everything else arrives as it left.
TableRows without_device_id(TableRows rows);

// Every regular file under `dir` (relative path with "/" -> content), and every folder
// (relative path + "/" -> ""). Links are listed as "-> target".
std::map<std::string, std::string> file_tree(const std::filesystem::path& dir);

// The member names of the zip file at `path`, in archive order.
std::vector<std::string> zip_member_names(const std::filesystem::path& path);

// Reads a whole file.
std::string read_file(const std::filesystem::path& path);
// Writes a whole file, creating its folder.
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace drillwise::testing
