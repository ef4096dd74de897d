// Where the Linux application keeps its files.
#include <gtest/gtest.h>

#include "core/locations.h"

namespace drillwise::shell::core {
namespace {

TEST(Locations, XdgVariablesOrTheirDefaults) {
    // With no variables set, each path falls back to its default below the given home directory.
    // The web view's data sits beside dataDir, not inside it, so the two folders can be handled
    // separately.
    auto d = xdgLocations({}, "/home/ann");
    EXPECT_EQ(d.dataDir, "/home/ann/.local/share/Drillwise");
    EXPECT_EQ(d.logFile, "/home/ann/.local/state/Drillwise/backend.log");
    EXPECT_EQ(d.windowStateFile, "/home/ann/.local/state/Drillwise/window.ini");
    EXPECT_EQ(d.webViewDataDir, "/home/ann/.local/share/Drillwise-WebView");
    EXPECT_EQ(d.webViewCacheDir, "/home/ann/.cache/Drillwise");

    // A variable replaces only the base directory; the application's own folder name is still
    // appended, so /d becomes /d/Drillwise and /d/Drillwise-WebView.
    auto x = xdgLocations({"XDG_DATA_HOME=/d", "XDG_STATE_HOME=/s", "XDG_CACHE_HOME=/c"}, "/home/ann");
    EXPECT_EQ(x.dataDir, "/d/Drillwise");
    EXPECT_EQ(x.logFile, "/s/Drillwise/backend.log");
    EXPECT_EQ(x.webViewDataDir, "/d/Drillwise-WebView");
    EXPECT_EQ(x.webViewCacheDir, "/c/Drillwise");

    // Empty or relative values do not count.
    auto r = xdgLocations({"XDG_DATA_HOME=", "XDG_STATE_HOME=relative/state"}, "/home/ann");
    EXPECT_EQ(r.dataDir, "/home/ann/.local/share/Drillwise");
    EXPECT_EQ(r.logFile, "/home/ann/.local/state/Drillwise/backend.log");
}

}  // namespace
}  // namespace drillwise::shell::core
