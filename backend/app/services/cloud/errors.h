// The two kinds of failure of cloud sync. Every failure that sign-in, staging, the
// exchange or the merge report to a caller is a CloudSyncError with a message the user
// can read (database errors excepted, which escape as they are). Messages never hold the
// bearer token.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace drillwise::services::cloud {

// A failure of cloud sync with a user-readable message.
struct CloudSyncError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The account service answered with an HTTP error status. `payload` is the JSON object
// of the error body (always an object). The message is its `error_description` when
// that is a non-empty text, else its `error` when that is, else "HTTP " + status.
struct CloudSyncHTTPError : CloudSyncError {
    int status;
    nlohmann::json payload;
    CloudSyncHTTPError(int http_status, nlohmann::json error_body);

    // The message for `status` and `payload` as described above.
    static std::string message_of(int status, const nlohmann::json& payload);
};

}  // namespace drillwise::services::cloud
