/*
 * Builds the ordered list of runnable browser programs from file checks alone; nothing is started
 * here. A configured path ends the search at once, as the sole entry or as an exception. Otherwise
 * fixed names are looked up one after the other, and each hit passes a filter that drops a second
 * name for a file already listed.
 */
#include "platform/browser/executable.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/browser/errors.h"

namespace drillwise::platform::browser {

namespace {

// The error_code form makes a path that cannot be examined count as "no" instead of throwing. The
// regular-file test keeps out directories, which may carry the execute bit too.
bool _executable(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Empty entries are skipped, so "/a::/b" tries only /a and /b and never the current directory.
std::optional<std::string> _on_path(const std::string& name, const std::string& path_env) {
    size_t pos = 0;
    while (pos <= path_env.size()) {
        size_t colon = path_env.find(':', pos);
        if (colon == std::string::npos) colon = path_env.size();
        std::string dir = path_env.substr(pos, colon - pos);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (_executable(candidate)) return candidate;
        }
        pos = colon + 1;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> browser_candidates(const std::optional<std::string>& configured,
                                            const std::optional<std::string>& path_env) {
    if (configured && !configured->empty()) {
        if (!_executable(*configured))
            throw BrowserNotFound("The browser named by DRILLWISE_BROWSER (" + *configured +
                                  ") is not an executable file. " + NO_BROWSER_MESSAGE);
        return {*configured};
    }
    std::string path;
    if (path_env) {
        path = *path_env;
    } else if (const char* p = std::getenv("PATH")) {
        path = p;
    }
    std::vector<std::string> out;
    auto add = [&](const std::optional<std::string>& found) {
        if (!found) return;
        for (const auto& seen : out) {
            std::error_code ec;
            // Compares the files behind the names: when google-chrome is a link to
            // google-chrome-stable, only the name found first stays. A failed comparison counts as
            // different.
            if (seen == *found || std::filesystem::equivalent(seen, *found, ec)) return;
        }
        out.push_back(*found);
    };
    // Google Chrome first: the user's own browser, the one a site is most used to.
    add(_on_path("google-chrome-stable", path));
    add(_on_path("google-chrome", path));
    if (_executable("/opt/google/chrome/chrome")) add(std::string("/opt/google/chrome/chrome"));
    add(_on_path("chromium", path));
    add(_on_path("chromium-browser", path));
    if (out.empty()) throw BrowserNotFound(NO_BROWSER_MESSAGE);
    return out;
}

}  // namespace drillwise::platform::browser
