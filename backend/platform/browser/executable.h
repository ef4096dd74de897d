// Which browser program to drive: the one the user named, else an installed Google Chrome,
// else Chromium. The project never downloads a browser; when none is installed the error
// says how to get one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace drillwise::platform::browser {

// The error text when no browser is installed.
inline constexpr const char* NO_BROWSER_MESSAGE =
    "No Chrome or Chromium browser was found. Install Google Chrome or Chromium (on Debian: apt install "
    "chromium), or set DRILLWISE_BROWSER to the path of a browser executable.";

// Executables to try, in order. With `configured` (a path, from DRILLWISE_BROWSER) only
// that one, which must exist and be executable. Otherwise every installed Google Chrome
// (google-chrome-stable, google-chrome, /opt/google/chrome/chrome), then chromium and
// chromium-browser, each looked up on `path_env` (PATH's value; nullopt reads PATH).
// Raises BrowserNotFound (NO_BROWSER_MESSAGE, or naming the configured path) when the
// list would be empty.
std::vector<std::string> browser_candidates(const std::optional<std::string>& configured,
                                            const std::optional<std::string>& path_env = std::nullopt);

}  // namespace drillwise::platform::browser
