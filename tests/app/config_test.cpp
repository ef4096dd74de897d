/*
 * Checks how settings are worked out from environment variables, and the fixed catalogues beside
 * them. load_config gets a lookup function backed by a map instead of the real environment, so the
 * results do not depend on the machine that runs the tests. The root folder is fixed too, which
 * lets default paths be compared as whole strings.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include <map>

using namespace drillwise::config;

namespace {

// The lookup gives nullopt for a name that is not in the map and a string, perhaps empty, for one
// that is, so tests can tell unset from empty.
Config _with(std::map<std::string, std::string> env) {
    return load_config(
        [&](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        },
        "/opt/drillwise");
}

}  // namespace

TEST(Config, DefaultsWithoutEnvironment) {
    Config c = _with({});
    EXPECT_EQ(c.DATA_DIR, "/opt/drillwise/data");
    // The paths here all hang off DATA_DIR, which itself is the root folder plus /data when
    // nothing is set.
    EXPECT_EQ(c.DB_PATH, "/opt/drillwise/data/app.db");
    EXPECT_EQ(c.BROWSER_PROFILE_DIR, "/opt/drillwise/data/browser_profile");
    EXPECT_EQ(c.LEETCODE_PROFILE_DIR, "/opt/drillwise/data/browser_profile_leetcode");
    EXPECT_EQ(c.DISCOVERY_DIR, "/opt/drillwise/data/discovery");
    EXPECT_FALSE(c.IS_IPAD);
    EXPECT_FALSE(c.IS_COMPANION);
    EXPECT_EQ(c.ACCOUNT_API_URL, DEFAULT_ACCOUNT_API_URL);
}

// Passes true as the third argument, which changes the default data folder. The cases fix the
// order: TALLOWAY_DATA wins, then an absolute XDG_DATA_HOME, then .local/share under HOME, and
// last the root folder.
TEST(Config, InstalledCopyKeepsDataInTheUsersDataFolder) {
    auto installed = [](std::map<std::string, std::string> env) {
        return load_config(
            [&](const char* name) -> std::optional<std::string> {
                auto it = env.find(name);
                if (it == env.end()) return std::nullopt;
                return it->second;
            },
            "/opt/drillwise", true);
    };
    EXPECT_EQ(installed({{"HOME", "/home/ann"}}).DATA_DIR, "/home/ann/.local/share/Drillwise");
    EXPECT_EQ(installed({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data/ann"}}).DB_PATH,
              "/data/ann/Drillwise/app.db");
    // A relative XDG_DATA_HOME is ignored and the folder under HOME is used, as the XDG base
    // directory rules ask.
    EXPECT_EQ(installed({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "rel"}}).DATA_DIR,
              "/home/ann/.local/share/Drillwise");
    EXPECT_EQ(installed({{"HOME", "/home/ann"}, {"TALLOWAY_DATA", "/srv/d"}}).DATA_DIR, "/srv/d");
    EXPECT_EQ(installed({}).DATA_DIR, "/opt/drillwise/data");  // nobody's home: beside the code
}

TEST(Config, ModesOnlyForExactlyOne) {
    // "01" and " 1" must stay off, so the value is compared as text, without trimming or reading
    // it as a number.
    for (const char* v : {"true", "yes", "01", " 1", "0", ""}) {
        Config c = _with({{"DRILLWISE_IPAD", v}, {"DRILLWISE_COMPANION", v}});
        EXPECT_FALSE(c.IS_IPAD) << v;
        EXPECT_FALSE(c.IS_COMPANION) << v;
    }
    Config c = _with({{"DRILLWISE_IPAD", "1"}, {"DRILLWISE_COMPANION", "1"}});
    EXPECT_TRUE(c.IS_IPAD);
    EXPECT_TRUE(c.IS_COMPANION);
}

TEST(Config, DataDirUsedUnchangedAndAccountUrlLosesTrailingSlashes) {
    Config c = _with({{"TALLOWAY_DATA", "relative/dir"}, {"DRILLWISE_ACCOUNT_API_URL", "http://127.0.0.1:9000//"}});
    // The relative path is kept as given, not joined to the root folder, and the database path is
    // built on it.
    EXPECT_EQ(c.DATA_DIR, "relative/dir");
    EXPECT_EQ(c.DB_PATH, "relative/dir/app.db");
    EXPECT_EQ(c.ACCOUNT_API_URL, "http://127.0.0.1:9000");
    // Only the slash at the end goes; the /api path before it has to survive.
    EXPECT_EQ(_with({{"DRILLWISE_ACCOUNT_API_URL", "https://x.example/api/"}}).ACCOUNT_API_URL,
              "https://x.example/api");
}

TEST(Config, Catalogues) {
    ASSERT_EQ(KNOWN_LISTS().size(), 3u);
    // The position is checked as well as the key, so reordering the lists breaks this test. The
    // same holds for the wallpapers and failure reasons below.
    EXPECT_EQ(KNOWN_LISTS()[1].key, "neetcode150");
    EXPECT_EQ(known_list_label("neetcode250"), "NeetCode 250");
    // An unknown key gives nullopt, not an empty label or the key itself.
    EXPECT_EQ(known_list_label("grind75"), std::nullopt);
    ASSERT_EQ(WALLPAPERS().size(), 3u);
    EXPECT_EQ(WALLPAPERS()[0].dark, "/static/walls/monterra-night.webp");
    ASSERT_EQ(FAILURE_REASONS().size(), 8u);
    EXPECT_EQ(FAILURE_REASONS()[1], "Recognized pattern but could not derive algorithm");
}

TEST(Config, PracticeSitesAndBrowser) {
    Config c = _with({});
    EXPECT_EQ(c.NEETCODE_ORIGIN, "https://neetcode.io");
    EXPECT_EQ(c.LEETCODE_ORIGIN, "https://leetcode.com");
    EXPECT_EQ(c.GITHUB_API_URL, "https://api.github.com");
    EXPECT_EQ(c.GITHUB_WEB_ORIGIN, "https://github.com");
    EXPECT_FALSE(c.BROWSER.has_value());
    EXPECT_FALSE(c.BROWSER_HEADLESS);
    EXPECT_EQ(c.PAGE_SCRIPTS_DIR, "/opt/drillwise/backend/app/page_scripts");

    // Replaces the whole config, so nothing carries over from the defaults checked above. Trailing
    // slashes are cut from these addresses as well: port 9003 is given with two and comes out with
    // none.
    c = _with({{"DRILLWISE_NEETCODE_ORIGIN", "http://127.0.0.1:9001/"},
               {"DRILLWISE_LEETCODE_ORIGIN", "http://127.0.0.1:9002"},
               {"DRILLWISE_GITHUB_API_URL", "http://127.0.0.1:9003//"},
               {"DRILLWISE_GITHUB_WEB_ORIGIN", "http://127.0.0.1:9004"},
               {"DRILLWISE_BROWSER", "/usr/bin/chromium"},
               {"DRILLWISE_BROWSER_HEADLESS", "1"}});
    EXPECT_EQ(c.NEETCODE_ORIGIN, "http://127.0.0.1:9001");
    EXPECT_EQ(c.LEETCODE_ORIGIN, "http://127.0.0.1:9002");
    EXPECT_EQ(c.GITHUB_API_URL, "http://127.0.0.1:9003");
    EXPECT_EQ(c.GITHUB_WEB_ORIGIN, "http://127.0.0.1:9004");
    EXPECT_EQ(c.BROWSER, "/usr/bin/chromium");
    EXPECT_TRUE(c.BROWSER_HEADLESS);
    // Only exactly "1" makes windows headless; an empty browser means discovery.
    EXPECT_FALSE(_with({{"DRILLWISE_BROWSER_HEADLESS", "true"}}).BROWSER_HEADLESS);
    EXPECT_FALSE(_with({{"DRILLWISE_BROWSER", ""}}).BROWSER.has_value());
}
