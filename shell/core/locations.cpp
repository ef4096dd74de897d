/*
 * Takes three base directories from the environment or the home directory and appends fixed names
 * to them. Paths are only composed; nothing is created on disk.
 */
#include "core/locations.h"

namespace drillwise::shell::core {

namespace fs = std::filesystem;

namespace {

fs::path _base(const Environment& env, const char* name, const fs::path& fallback) {
    auto value = lookup(env, name);
    if (value && !value->empty() && (*value)[0] == '/') return fs::path(*value);
    return fallback;
}

}  // namespace

DesktopLocations xdgLocations(const Environment& env, const fs::path& home) {
    fs::path data = _base(env, "XDG_DATA_HOME", home / ".local" / "share");
    fs::path state = _base(env, "XDG_STATE_HOME", home / ".local" / "state");
    fs::path cache = _base(env, "XDG_CACHE_HOME", home / ".cache");
    // The order must match the fields of DesktopLocations: all five are paths, so a swap would
    // still compile.
    return {data / "Drillwise", state / "Drillwise" / "backend.log", state / "Drillwise" / "window.ini",
            data / "Drillwise-WebView", cache / "Drillwise"};
}

}  // namespace drillwise::shell::core
