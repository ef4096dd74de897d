/*
 * Picks the message of an HTTP error from the service's answer, falling back to the bare status.
 */
#include "app/services/cloud/errors.h"

namespace drillwise::services::cloud {

namespace {

std::string _nonempty_text(const nlohmann::json& payload, const char* name) {
    // A member that is not text counts as absent: {"error_description": 5, "error": "denied"}
    // gives "denied".
    auto it = payload.find(name);
    if (it == payload.end() || !it->is_string()) return "";
    return it->get<std::string>();
}

}  // namespace

std::string CloudSyncHTTPError::message_of(int status, const nlohmann::json& payload) {
    if (payload.is_object()) {
        if (auto d = _nonempty_text(payload, "error_description"); !d.empty()) return d;
        if (auto e = _nonempty_text(payload, "error"); !e.empty()) return e;
    }
    return "HTTP " + std::to_string(status);
}

// The base class is initialised first, so message_of reads the body before it is moved into
// payload.
CloudSyncHTTPError::CloudSyncHTTPError(int http_status, nlohmann::json error_body)
    : CloudSyncError(message_of(http_status, error_body)), status(http_status), payload(std::move(error_body)) {}

}  // namespace drillwise::services::cloud
