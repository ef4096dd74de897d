// The failures of the browser-automation layer. Every operation that waits on the browser
// is bounded; when the bound passes it raises BrowserTimeout, and when the browser process
// is gone (crashed, closed by the user, never started) it raises BrowserClosed, so a caller
// never hangs on a browser that will not answer.
#pragma once

#include <stdexcept>
#include <string>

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

}  // namespace drillwise::platform::browser
