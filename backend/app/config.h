// The backend's fixed configuration: where its data lives, which mode it runs in, the
// account service address, and the catalogues every page shares (known problem lists,
// built-in wallpapers, review failure reasons). Read once from the environment at start.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drillwise::config {

namespace fs = std::filesystem;

struct Config {
    fs::path PROJECT_ROOT;  // the installation root: holds backend/app/templates and static
    fs::path DATA_DIR;
    bool IS_IPAD = false;
    bool IS_COMPANION = false;
    fs::path DB_PATH;
    fs::path BROWSER_PROFILE_DIR;
    fs::path LEETCODE_PROFILE_DIR;
    fs::path DISCOVERY_DIR;
    std::string ACCOUNT_API_URL;  // without any trailing "/"
    // DRILLWISE_CREDENTIAL_STORE as given ("" when unset): "file:PATH" keeps the account
    // token in the file PATH; unset, the system's credential store or, without one,
    // CREDENTIAL_FILE_DEFAULT.
    std::string CREDENTIAL_STORE;
    // $XDG_CONFIG_HOME/Drillwise/credentials.json (~/.config when XDG_CONFIG_HOME is unset
    // or relative); empty when neither it nor HOME is known.
    fs::path CREDENTIAL_FILE_DEFAULT;
    fs::path TEMPLATES_DIR;
    fs::path STATIC_DIR;
    fs::path ANIMATIONS_DIR;  // the animation files of the catalogue
    fs::path PAGE_SCRIPTS_DIR;  // the in-page scripts of the practice-site providers

    // Outside sites, each without a trailing "/"; tests and mirrors point them elsewhere.
    std::string NEETCODE_ORIGIN;    // DRILLWISE_NEETCODE_ORIGIN
    std::string LEETCODE_ORIGIN;    // DRILLWISE_LEETCODE_ORIGIN
    std::string GITHUB_API_URL;     // DRILLWISE_GITHUB_API_URL
    std::string GITHUB_WEB_ORIGIN;  // DRILLWISE_GITHUB_WEB_ORIGIN: repository addresses begin with it
    // DRILLWISE_BROWSER: the browser executable; unset or empty means discovered.
    std::optional<std::string> BROWSER;
    // DRILLWISE_BROWSER_HEADLESS "1": every browser window is headless, also the sign-in
    // window (machines without a display, tests).
    bool BROWSER_HEADLESS = false;
};

// Defaults of the outside sites.
inline constexpr const char* DEFAULT_NEETCODE_ORIGIN = "https://neetcode.io";
inline constexpr const char* DEFAULT_LEETCODE_ORIGIN = "https://leetcode.com";
inline constexpr const char* DEFAULT_GITHUB_API_URL = "https://api.github.com";
inline constexpr const char* DEFAULT_GITHUB_WEB_ORIGIN = "https://github.com";

// The account service used when DRILLWISE_ACCOUNT_API_URL is not set.
inline constexpr const char* DEFAULT_ACCOUNT_API_URL = "https://api.drillwise.app";

// The file that marks an installed copy (the Debian package puts it in the installation
// root); a source or build tree has none.
inline constexpr const char* INSTALLATION_MARKER = "drillwise-installation";

// Builds a configuration from an environment lookup (returns nullopt for an unset
// variable) and an installation root. Pure: tests pass their own environment.
// Without TALLOWAY_DATA the data directory is "data" under the root, except for an
// `installed` copy, whose root the user cannot write: there it is the user's own data
// folder, $XDG_DATA_HOME/Drillwise (~/.local/share/Drillwise when XDG_DATA_HOME is unset
// or relative), the one the desktop window uses.
Config load_config(const std::function<std::optional<std::string>(const char*)>& getenv,
                   const fs::path& project_root, bool installed = false);

// The installation root found from the running executable: the nearest ancestor of its
// directory that holds backend/app/templates, else the source tree it was built from.
fs::path find_project_root();

// The process-wide configuration, read from the real environment on first use.
const Config& config();
// Test hook: replace the process-wide configuration.
void set_config_for_tests(Config cfg);

// Creates DATA_DIR and DISCOVERY_DIR with any missing parents. Raises
// std::filesystem::filesystem_error when they cannot be created.
void ensure_dirs();

struct KnownList {
    std::string key;
    std::string label;
};
// The problem lists the system knows, in the order they are offered.
const std::vector<KnownList>& KNOWN_LISTS();
// Label of a known list key, or nullopt.
std::optional<std::string> known_list_label(const std::string& key);

struct Wallpaper {
    std::string key;
    std::string name;
    std::string light;
    std::string dark;
};
// Built-in wallpapers, in the order offered.
const std::vector<Wallpaper>& WALLPAPERS();

// Reasons a user can give for a failed review, in the order offered.
const std::vector<std::string>& FAILURE_REASONS();

// Default of every user setting, in a fixed order.
const std::vector<std::pair<std::string, std::string>>& DEFAULT_SETTINGS();

// The default of setting `key` in DEFAULT_SETTINGS, or "" for a key without one.
std::string default_setting(std::string_view key);

}  // namespace drillwise::config
