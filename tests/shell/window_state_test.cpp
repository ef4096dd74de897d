// The window's size, place and look between runs, and what the page tells the shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/main_window.h"
#include "core/page_state.h"
#include "core/window_state.h"

namespace drillwise::shell::core {
namespace {

namespace fs = std::filesystem;

TEST(WindowState, RoundTripsAndSkipsWhatItCannotRead) {
    WindowState s;
    s.width = 1300;
    s.height = 820;
    // A y of 0 is a real coordinate and must survive the trip, not be taken for a missing one.
    s.position = std::make_pair(40, 0);
    s.maximized = true;
    s.dark = false;
    WindowState back = parseWindowState(windowStateText(s));
    EXPECT_EQ(back.width, 1300);
    EXPECT_EQ(back.height, 820);
    EXPECT_EQ(back.position, std::make_pair(40, 0));
    EXPECT_TRUE(back.maximized);
    EXPECT_EQ(back.dark, false);

    // Lines are judged one by one: a word, a negative number or "yes" leaves its field at the
    // default, a line without "=" is passed over, and the good dark=true is still read.
    WindowState damaged = parseWindowState("width=abc\nheight=-5\nx=10\nmaximized=yes\ndark=true\nnoise\nx=1e9\n");
    EXPECT_EQ(damaged.width, 0);
    EXPECT_EQ(damaged.height, 0);
    EXPECT_FALSE(damaged.position);  // x unreadable in the end, y never given
    EXPECT_FALSE(damaged.maximized);
    EXPECT_EQ(damaged.dark, true);
}

// Size and position are treated differently. A size is pulled into range, so 300x200 rises to the
// minimum and 2500x1400 is cut to 1280x900, while an unusable position is dropped, not moved:
// x=1500 on a screen 1280 wide gives none, and the size stays 1200x800. A screen of 0x0 sets no
// limit.
TEST(WindowState, RestoredStateFitsTheScreen) {
    struct Case {
        const char* saved;
        int screenW, screenH;
        int width, height;
        std::optional<std::pair<int, int>> position;
    } cases[] = {
        {"", 1920, 1080, WINDOW_WIDTH, WINDOW_HEIGHT, std::nullopt},               // first run: default, centred
        {"width=1200\nheight=800\nx=100\ny=50\n", 1920, 1080, 1200, 800, std::make_pair(100, 50)},
        {"width=300\nheight=200\nx=0\ny=0\n", 1920, 1080, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT, std::make_pair(0, 0)},
        {"width=2500\nheight=1400\n", 1280, 900, 1280, 900, std::nullopt},        // never larger than the screen
        {"width=1200\nheight=800\nx=1500\ny=600\n", 1280, 900, 1200, 800, std::nullopt},  // off a smaller screen
        {"width=1200\nheight=800\nx=-20\ny=10\n", 1920, 1080, 1200, 800, std::nullopt},
        {"width=1200\nheight=800\nx=100\ny=50\n", 0, 0, 1200, 800, std::make_pair(100, 50)},  // screen unknown
    };
    for (const auto& c : cases) {
        WindowState r = restoredWindowState(parseWindowState(c.saved), c.screenW, c.screenH);
        EXPECT_EQ(r.width, c.width) << c.saved;
        EXPECT_EQ(r.height, c.height) << c.saved;
        EXPECT_EQ(r.position, c.position) << c.saved;
    }
}

TEST(WindowState, FileIsReplacedWholeAndMissingMeansDefaults) {
    // mkdtemp writes the final name into this array, so it has to be writable, and the clean-up
    // below reads the real folder from it.
    char pattern[] = "/tmp/drillwise-window-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    // Nothing here creates the "state" folder, so the first save has to.
    fs::path file = fs::path(pattern) / "state" / "window.ini";
    EXPECT_EQ(loadWindowState(file).width, 0);
    WindowState s;
    s.width = 900;
    s.height = 600;
    ASSERT_TRUE(saveWindowState(file, s));
    s.width = 950;
    // The second save meets an existing file and must replace it.
    ASSERT_TRUE(saveWindowState(file, s));
    EXPECT_EQ(loadWindowState(file).width, 950);
    EXPECT_FALSE(fs::exists(file.string() + ".new"));
    fs::remove_all(pattern);
}

TEST(PageState, ReadsOnlyWellFormedMessages) {
    auto s = parsePageState(R"({"dark": true, "painted": false})");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->dark);
    EXPECT_FALSE(s->painted);
    // A number in place of a boolean, a missing key, an array, empty text and cut-off JSON each
    // give no state at all, not one filled with defaults.
    for (const char* body : {R"({"dark": 1, "painted": true})", R"({"painted": true})", R"([true, true])", "", "{"})
        EXPECT_FALSE(parsePageState(body)) << body;
}

}  // namespace
}  // namespace drillwise::shell::core
