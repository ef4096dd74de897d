// The failures of the browser-automation layer. Every operation that waits on the browser
// is bounded; when the bound passes it raises BrowserTimeout, and when the browser process
// is gone (crashed, closed by the user, never started) it raises BrowserClosed, so a caller
// never hangs on a browser that will not answer. A wait that the launch's stop check ends
// early raises BrowserStopped.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace drillwise::platform::browser {

// Base of every failure of this layer.
struct BrowserError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// No browser executable could be found (or the configured one does not exist). The
// message tells the user to install Chrome or Chromium.
struct BrowserNotFound : BrowserError {
    using BrowserError::BrowserError;
};

// The browser process or the page went away while an operation waited on it.
struct BrowserClosed : BrowserError {
    using BrowserError::BrowserError;
};

// A bounded wait ran out. The message names what was waited for and the bound.
struct BrowserTimeout : BrowserError {
    using BrowserError::BrowserError;
};

// The browser answered a command with an error (a navigation that failed, a script
// that threw, an unknown method). The message carries the browser's text.
struct BrowserCommandError : BrowserError {
    using BrowserError::BrowserError;
};

// A navigation the browser could not complete: the host unknown or unreachable, the
// connection refused, reset or timed out, a failed secure connection. The message
// carries the browser's own text; `reason` says the same in plain words
// ("connection refused", net_errors.h).
struct NavigationFailed : BrowserCommandError {
    NavigationFailed(const std::string& message, std::string reason_words)
        : BrowserCommandError(message), reason(std::move(reason_words)) {}
    std::string reason;
};

// A wait ended early because the stop check of the launch (LaunchOptions::stop) asked so.
struct BrowserStopped : BrowserError {
    using BrowserError::BrowserError;
};

}  // namespace drillwise::platform::browser
