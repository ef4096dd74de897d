// The one road to the account service: every call of sign-in, sign-out and the exchange
// goes through _request, with its checks of the configured address, its headers, its
// size limits and the mapping of every failure to a CloudSyncError.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/cloud/constants.h"

namespace drillwise::services::cloud {

// Sends `method` to ACCOUNT_API_URL + `path` (appended as it stands) and returns the
// answer's JSON object.
//   - The base URL must be http or https with a host, else CloudSyncError
//     "DRILLWISE_ACCOUNT_API_URL is invalid."; plain http only to the hosts 127.0.0.1
//     and localhost, else "Drillwise account sync requires HTTPS." (both before any
//     connection is made).
//   - `payload`, when given (also an empty object), goes as its canonical JSON with
//     Content-Type application/json; Accept application/json and User-Agent
//     Drillwise/0.1 always; Authorization "Bearer <token>" when `token` is given.
//   - A 2xx answer: at most RESPONSE_MAX_BYTES of the body are read; a body that is
//     not UTF-8 JSON holding an object (a cut one included) raises CloudSyncError "The
//     Drillwise account service returned an invalid response.".
//   - Any other status raises CloudSyncHTTPError with the status and the error body
//     (at most ERROR_BODY_MAX_BYTES) as an object: the body's object; a JSON value that
//     is not an object becomes {"error": its text}; an unreadable body becomes
//     {"error": "Account service returned HTTP <status>."}. Redirects are not followed,
//     so the token never goes to another address.
//   - No answer within `timeout` (name resolution, connection, TLS, time-out, I/O)
//     raises CloudSyncError "Could not reach the Drillwise account service: <reason>".
// Thread-safe; reads the process configuration.
nlohmann::json _request(const std::string& method, const std::string& path,
                        const std::optional<std::string>& token = std::nullopt,
                        const std::optional<nlohmann::json>& payload = std::nullopt,
                        std::chrono::seconds timeout = std::chrono::seconds(NETWORK_TIMEOUT_SECONDS));

// The device platform the exchange reports: "ipad" in iPad mode, else "macos" on an
// Apple system, else "web".
std::string _platform_name();

// Raises the CloudSyncError of the first rule `base_url` breaks (see _request), or
// returns.
void _check_base_url(const std::string& base_url);

}  // namespace drillwise::services::cloud
