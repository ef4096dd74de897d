// The fixed values of cloud sync: which settings travel, how the sign-in identifies this
// application, and the limits of every exchange with the account service.
#pragma once

#include <array>
#include <cstddef>

namespace drillwise::services::cloud {

// The settings that travel between devices, in this order; all others stay local. The
// scheduler's two travel as well: a card rescheduled on one device arrives with them.
inline constexpr std::array<const char*, 10> SYNCED_SETTINGS = {
    "target_list", "deadline", "study_days", "max_new_per_day", "max_reviews_per_day",
    "buffer_days", "onboarding_days", "wallpaper", "desired_retention", "fsrs_parameters"};

// Sent in the sign-in requests.
inline constexpr const char* AUTH_CLIENT_ID = "drillwise-app";
inline constexpr const char* AUTH_GRANT_TYPE = "urn:ietf:params:oauth:grant-type:device_code";
inline constexpr const char* AUTH_SCOPE = "openid profile email";
// The sign-in providers begin_auth accepts.
inline constexpr std::array<const char*, 1> AUTH_PROVIDERS = {"github"};
// The only return address passed on to the service: the desktop shell's.
inline constexpr const char* SHELL_RETURN_TO = "drillwise://account/connected";

// Time-out of every request to the account service.
inline constexpr int NETWORK_TIMEOUT_SECONDS = 15;
// The most of a success answer's body that is read; a longer one is cut, so it fails
// as an invalid answer.
inline constexpr size_t RESPONSE_MAX_BYTES = 2 * 1024 * 1024;
// The most of an error answer's body that is read.
inline constexpr size_t ERROR_BODY_MAX_BYTES = 128 * 1024;

// Events per upload, at most (and the default of pending_events).
inline constexpr int UPLOAD_BATCH_EVENTS = 49;
// Events asked for per download page.
inline constexpr int DOWNLOAD_PAGE_EVENTS = 200;
// The longest stored error text of an exchange, in characters.
inline constexpr size_t SYNC_ERROR_MAX_CHARS = 500;

inline constexpr const char* USER_AGENT = "Drillwise/0.1";
inline constexpr const char* APP_VERSION = "0.1.0";
// The device name sent when the machine's node name is empty.
inline constexpr const char* DEFAULT_DEVICE_NAME = "Drillwise device";
inline constexpr size_t DEVICE_NAME_MAX_CHARS = 100;

}  // namespace drillwise::services::cloud
