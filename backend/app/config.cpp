/*
 * Turns environment variables and the location of the running executable into one process-wide
 * settings object, and holds the fixed lists and setting defaults that the rest of the program
 * reads. The first call to config() finds the root, checks it for the installation marker and
 * passes both to load_config, which derives the paths and addresses. Later calls return the same
 * stored object, guarded by a mutex, so a change to the environment after that has no effect. The
 * lists are built on first use and handed out by reference.
 */
#include "app/config.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace drillwise::config {

namespace {

std::mutex g_config_mutex;
std::optional<Config> g_config;  // set once; replaced only by tests

fs::path _exe_dir() {
    // The error_code overload keeps a failed link read from throwing; the current directory then
    // stands in for the executable's.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

bool _has_app_files(const fs::path& dir) {
    // With the error code, a directory that cannot be examined counts as not matching, so the
    // upward search goes on instead of throwing.
    std::error_code ec;
    return fs::is_directory(dir / "backend" / "app" / "templates", ec);
}

std::string _without_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

fs::path find_project_root() {
    // Climbs one parent at a time: from /opt/x/bin it tests /opt/x/bin, /opt/x, /opt and then /.
    // The nearest match wins.
    for (fs::path dir = _exe_dir(); !dir.empty(); dir = dir.parent_path()) {
        if (_has_app_files(dir)) return dir;
        // The parent of "/" is "/" itself, so without this check the loop would never end when
        // nothing matches.
        if (dir == dir.parent_path()) break;
    }
#ifdef DRILLWISE_SOURCE_ROOT
    return fs::path(DRILLWISE_SOURCE_ROOT);
#else
    return _exe_dir();
#endif
}

Config load_config(const std::function<std::optional<std::string>(const char*)>& getenv,
                   const fs::path& project_root, bool installed) {
    Config c;
    c.PROJECT_ROOT = project_root;
    auto home = getenv("HOME");
    // An empty HOME counts as unset; otherwise the paths built from it below would be relative to
    // the working directory.
    if (home && home->empty()) home.reset();
    auto data = getenv("TALLOWAY_DATA");
    fs::path user_data;
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead. With neither usable,
    // user_data stays empty.
    if (auto xdg = getenv("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) user_data = fs::path(*xdg) / "Drillwise";
    else if (home) user_data = fs::path(*home) / ".local" / "share" / "Drillwise";
    // TALLOWAY_DATA wins even for an installed copy. An installed copy with no usable user folder
    // falls back to "data" under the root, as a source tree does.
    if (data) c.DATA_DIR = fs::path(*data);
    else if (installed && !user_data.empty()) c.DATA_DIR = user_data;
    else c.DATA_DIR = project_root / "data";
    c.IS_IPAD = getenv("DRILLWISE_IPAD").value_or("") == "1";
    c.IS_COMPANION = getenv("DRILLWISE_COMPANION").value_or("") == "1";
    // These four paths hang off DATA_DIR, so they must be set after it is chosen.
    c.DB_PATH = c.DATA_DIR / "app.db";
    c.BROWSER_PROFILE_DIR = c.DATA_DIR / "browser_profile";
    c.LEETCODE_PROFILE_DIR = c.DATA_DIR / "browser_profile_leetcode";
    c.DISCOVERY_DIR = c.DATA_DIR / "discovery";
    // Only an unset variable selects the default here, unlike the site addresses below, where an
    // empty value does too.
    c.ACCOUNT_API_URL = _without_trailing_slashes(getenv("DRILLWISE_ACCOUNT_API_URL").value_or(DEFAULT_ACCOUNT_API_URL));
    c.CREDENTIAL_STORE = getenv("DRILLWISE_CREDENTIAL_STORE").value_or("");
    // The user's configuration folder, as the XDG base directories define it; never the
    // data directory, which companion snapshots carry to other machines.
    fs::path config_home;
    if (auto xdg = getenv("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        config_home = *xdg;
    } else if (home) {
        config_home = fs::path(*home) / ".config";
    }
    if (!config_home.empty()) c.CREDENTIAL_FILE_DEFAULT = config_home / "Drillwise" / "credentials.json";
    c.TEMPLATES_DIR = project_root / "backend" / "app" / "templates";
    c.STATIC_DIR = project_root / "backend" / "app" / "static";
    c.ANIMATIONS_DIR = project_root / "backend" / "app" / "animations";
    c.PAGE_SCRIPTS_DIR = project_root / "backend" / "app" / "page_scripts";
    // An empty value counts as unset: the real site.
    auto site = [&](const char* name, const char* fallback) {
        std::string value = getenv(name).value_or("");
        return _without_trailing_slashes(value.empty() ? fallback : value);
    };
    c.NEETCODE_ORIGIN = site("DRILLWISE_NEETCODE_ORIGIN", DEFAULT_NEETCODE_ORIGIN);
    c.LEETCODE_ORIGIN = site("DRILLWISE_LEETCODE_ORIGIN", DEFAULT_LEETCODE_ORIGIN);
    c.GITHUB_API_URL = site("DRILLWISE_GITHUB_API_URL", DEFAULT_GITHUB_API_URL);
    c.GITHUB_WEB_ORIGIN = site("DRILLWISE_GITHUB_WEB_ORIGIN", DEFAULT_GITHUB_WEB_ORIGIN);
    if (auto browser = getenv("DRILLWISE_BROWSER"); browser && !browser->empty()) c.BROWSER = *browser;
    c.BROWSER_HEADLESS = getenv("DRILLWISE_BROWSER_HEADLESS").value_or("") == "1";
    return c;
}

const Config& config() {
    // The lock covers both the test and the fill, so two threads making the first call cannot load
    // twice. The mutex is not recursive: nothing called below may call config() itself.
    std::lock_guard lock(g_config_mutex);
    if (!g_config) {
        const fs::path root = find_project_root();
        // An error while looking for the marker counts as not installed.
        std::error_code ec;
        g_config = load_config(
            [](const char* name) -> std::optional<std::string> {
                const char* v = std::getenv(name);
                if (!v) return std::nullopt;
                // Copies the text, so the configuration does not depend on the environment's own
                // storage.
                return std::string(v);
            },
            root, fs::exists(root / INSTALLATION_MARKER, ec));
    }
    return *g_config;
}

void set_config_for_tests(Config cfg) {
    std::lock_guard lock(g_config_mutex);
    // If this runs before the first config() call, the environment is never read. Otherwise it
    // overwrites the object in place, so references already handed out see the new values.
    g_config = std::move(cfg);
}

void ensure_dirs() {
    const Config& c = config();
    // A directory that already exists is not an error, so this can be called repeatedly; db.cpp
    // does so when the data folder has vanished.
    fs::create_directories(c.DATA_DIR);
    fs::create_directories(c.DISCOVERY_DIR);
}

const std::vector<KnownList>& KNOWN_LISTS() {
    static const std::vector<KnownList> lists = {
        {"blind75", "Blind 75"},
        {"neetcode150", "NeetCode 150"},
        {"neetcode250", "NeetCode 250"},
    };
    return lists;
}

std::optional<std::string> known_list_label(const std::string& key) {
    // Compares keys exactly, including case: "blind75" gives "Blind 75", while "Blind75" gives
    // nullopt.
    for (const auto& l : KNOWN_LISTS())
        if (l.key == key) return l.label;
    return std::nullopt;
}

const std::vector<Wallpaper>& WALLPAPERS() {
    static const std::vector<Wallpaper> walls = {
        {"monterra", "Monterra", "/static/walls/monterra-day.webp", "/static/walls/monterra-night.webp"},
        {"nyc", "New York", "/static/walls/nyc-day.webp", "/static/walls/nyc-night.webp"},
        {"dream", "Dreamscape", "/static/walls/dream-day.webp", "/static/walls/dream-night.webp"},
    };
    return walls;
}

const std::vector<std::string>& FAILURE_REASONS() {
    static const std::vector<std::string> reasons = {
        "Did not recognize the pattern",
        "Recognized pattern but could not derive algorithm",
        "Knew algorithm but could not implement it",
        "Implementation bug",
        "Edge-case mistake",
        "Complexity mistake",
        "Needed a hint",
        "Other",
    };
    return reasons;
}

const std::vector<std::pair<std::string, std::string>>& DEFAULT_SETTINGS() {
    // Values are all text, as in the settings table. get_all_settings in db.cpp starts from these
    // pairs and lets stored rows override them.
    static const std::vector<std::pair<std::string, std::string>> defaults = {
        {"target_list", "neetcode150"},
        {"deadline", ""},
        {"study_days", "0,1,2,3,4,5"},
        {"max_new_per_day", "4"},
        {"max_reviews_per_day", "8"},
        {"buffer_days", "14"},
        {"onboarding_days", "14"},
        {"show_browser_during_sync", "0"},
        {"backfill_per_sync", "12"},
        {"github_repo_url", ""},
        {"wallpaper", "monterra"},
        // The scheduler: FSRS-6's own parameters (empty) at a desired retention of 0.9.
        {"desired_retention", "0.9"},
        {"fsrs_parameters", ""},
        {"cloud_sync_interval_s", "60"},
    };
    return defaults;
}

std::string default_setting(std::string_view key) {
    // get_setting in db.cpp ends up here when the table has no row for the key.
    for (const auto& [k, v] : DEFAULT_SETTINGS())
        if (k == key) return v;
    return "";
}

}  // namespace drillwise::config
