// Where the Linux desktop application keeps its files, by the XDG base directory rules:
// the backend's data directory, the backend log, the window's size and place, and the
// web view's own data (cookies,
// local storage, caches), which lives apart from the backend's data so that a companion
// snapshot of the data directory never carries it.
#pragma once

#include <filesystem>

#include "core/environment.h"

namespace drillwise::shell::core {

struct DesktopLocations {
    std::filesystem::path dataDir;          // $XDG_DATA_HOME/Drillwise
    std::filesystem::path logFile;          // $XDG_STATE_HOME/Drillwise/backend.log
    std::filesystem::path windowStateFile;  // $XDG_STATE_HOME/Drillwise/window.ini
    std::filesystem::path webViewDataDir;   // $XDG_DATA_HOME/Drillwise-WebView
    std::filesystem::path webViewCacheDir;  // $XDG_CACHE_HOME/Drillwise
};

// The locations for `env`. An XDG variable counts only when it holds an absolute path;
// otherwise its default under `home` applies (~/.local/share, ~/.local/state, ~/.cache).
DesktopLocations xdgLocations(const Environment& env, const std::filesystem::path& home);

}  // namespace drillwise::shell::core
