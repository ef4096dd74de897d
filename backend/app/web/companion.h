// The companion snapshot forms on the settings page, in every mode: the Mac exports its
// data directory as one zip file for the tablet, and the tablet imports it.
//
//   POST /companion/export   303 to /settings with message or error
//   POST /companion/import   multipart, file field `snapshot`; 303 to /settings with
//                            message or error; 422 without the field
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// The largest upload the import route reads: a snapshot may unpack to 512 MiB, and a
// zip of it is hardly larger; the rest of the form is small.
inline constexpr size_t SNAPSHOT_UPLOAD_MAX_BYTES = (size_t(512) << 20) + (1 << 20);
// The refusal of a larger upload.
inline constexpr const char* SNAPSHOT_UPLOAD_TOO_LARGE =
    "Import failed: that file is too large to be a Drillwise snapshot. Nothing was replaced.";

// The handlers of the routes above, as web/routes.cpp lists them.
void companion_export(const httplib::Request& req, httplib::Response& res);
void companion_import(const httplib::Request& req, httplib::Response& res);

// Where the user finds an exported snapshot at `path`: "iCloud Drive" when the path lies
// in the iCloud Drive folder (it contains "Mobile Documents"), else the folder holding
// the file, without a trailing "/".
std::string snapshot_place(const std::filesystem::path& path);

}  // namespace drillwise::web
