// The main window's fixed choices, shared by every front end: sizes, the drag strip,
// background colours, the user-agent name, the alert texts, the theme script and the
// title rule.
#pragma once

#include <string>
#include <string_view>

namespace drillwise::shell::core {

inline constexpr int WINDOW_WIDTH = 1100;  // content size at creation
inline constexpr int WINDOW_HEIGHT = 760;
inline constexpr int WINDOW_MIN_WIDTH = 700;
inline constexpr int WINDOW_MIN_HEIGHT = 500;
inline constexpr int DRAG_STRIP_HEIGHT = 56;  // over the page header
inline constexpr int PAGE_LOAD_TIMEOUT_S = 60;

// The name the web view adds to its user agent, so pages can tell the desktop shell.
inline constexpr std::string_view USER_AGENT_APPLICATION_NAME = "DrillwiseApp";

// Window background until the page paints, sRGB in 0..255.
struct Rgb {
    int red, green, blue;
};
inline constexpr Rgb DARK_BACKGROUND{19, 19, 21};
inline constexpr Rgb LIGHT_BACKGROUND{251, 251, 253};

// The background for the system's appearance.
inline constexpr Rgb windowBackground(bool dark) { return dark ? DARK_BACKGROUND : LIGHT_BACKGROUND; }

// Fatal alert titles; the alert has the one button QUIT_BUTTON and quits when closed.
inline constexpr std::string_view START_FAILED_TITLE = "Drillwise could not start";
inline constexpr std::string_view BACKEND_STOPPED_TITLE = "Drillwise's backend stopped unexpectedly";
inline constexpr std::string_view QUIT_BUTTON = "Quit";

// Clicks the page's own day/night switch when it has one; the result is ignored.
inline constexpr std::string_view THEME_SCRIPT =
    "document.getElementById('theme-toggle') && document.getElementById('theme-toggle').click()";

// The window title for a page title: the page's, or "Drillwise" when it has none.
inline std::string windowTitle(std::string_view pageTitle) {
    return pageTitle.empty() ? std::string("Drillwise") : std::string(pageTitle);
}

}  // namespace drillwise::shell::core
