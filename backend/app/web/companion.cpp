/*
 * Answers the two snapshot forms of the settings page, export and import. Each handler calls its
 * service inside a try block and turns a standard exception into a shortened error text, so
 * success and failure alike end in a redirect to the settings page. The exception is an import
 * post without the file field, which raises ValidationError.
 */
#include "app/web/companion.h"

#include <httplib.h>


#include "app/errors.h"
#include "app/services/cloud_exchange.h"
#include "app/services/snapshot.h"
#include "app/services/sync_progress.h"
#include "app/unicode_text.h"
#include "app/web/redirect.h"
#include "platform/event_log.h"

namespace drillwise::web {

namespace {

// Failures are shown in the settings banner; a long one is cut.
constexpr size_t FAILURE_CHARS = 300;

void _to_settings(httplib::Response& res, const char* key, const std::string& text) {
    // Wrapped in a string_view so that the characters are compared; == on two plain char pointers
    // would compare addresses.
    if (std::string_view(key) == "error") platform::log_line("snapshot: " + text);  // a refused import or export
    see_other(res, with_query("/settings", key, text));
}

}  // namespace

std::string snapshot_place(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (text.find("Mobile Documents") != std::string::npos) return "iCloud Drive";
    // The size test keeps a lone "/" when the file lies in the root folder, so the place shown is
    // never trimmed to nothing.
    std::string folder = path.parent_path().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

void companion_export(const httplib::Request&, httplib::Response& res) {
    std::filesystem::path written;
    try {
        written = services::export_snapshot();
    } catch (const std::exception& e) {
        return _to_settings(res, "error", "Snapshot export failed: " + text::prefix(e.what(), FAILURE_CHARS));
    }
    _to_settings(res, "message",
                 "Snapshot exported to " + snapshot_place(written) +
                     " \u2014 open Drillwise on the iPad and import it from Settings.");
}

void companion_import(const httplib::Request& req, httplib::Response& res) {
    auto it = req.files.find("snapshot");
    if (it == req.files.end()) throw ValidationError("body", "snapshot", "missing", "Field required");
    const auto& upload = it->second;
    // A form sent without choosing a file still has the field, with no name and no bytes.
    if (upload.filename.empty() && upload.content.empty())
        return _to_settings(res, "error", "Import failed: choose a snapshot file to import.");
    // Checked before the import starts, so a running practice-account sync turns the upload away
    // with nothing replaced.
    if (services::sync_progress().snapshot().active)
        return _to_settings(res, "error",
                            "Import failed: wait for the active practice-account sync to finish, then import again.");
    services::ImportResult result;
    try {
        // No account exchange may run on the database while it is replaced.
        result = services::cloud_exchange().while_paused(
            [&] { return services::import_snapshot(std::string_view(upload.content)); });
    } catch (const std::exception& e) {
        return _to_settings(res, "error", "Import failed: " + text::prefix(e.what(), FAILURE_CHARS));
    }
    // The counts come from the import's own result, so the banner describes the data just brought
    // in.
    _to_settings(res, "message",
                 "Snapshot imported \u2014 " + std::to_string(result.solved) + " solved of " +
                     std::to_string(result.problems) + " problems.");
}

}  // namespace drillwise::web
