// What the shell learns from the page itself, beyond the header: when the page has
// painted (the window's debug output says so, for tests and diagnosis), and whether it
// shows its dark look (the window's own parts, such as the menu bar, follow it). A script in every page
// posts both; this module holds the script and reads its messages.
#pragma once

#include <optional>
#include <string_view>

namespace drillwise::shell::core {

// The name under which the pages post their state.
inline constexpr std::string_view PAGE_STATE_MESSAGE_NAME = "pageState";

// The page-state script, injected at document end into the main frame of every page. It
// posts {dark, painted}: at once (painted false), after the page's second animation
// frame (painted true: the first frame has been drawn), and whenever the page's
// data-theme attribute changes. `dark` is true when the root element's data-theme is
// "dark".
extern const char* const PAGE_STATE_SCRIPT;

struct PageState {
    bool dark = false;
    bool painted = false;
};

// Reads a message; nullopt unless the body is an object with the booleans `dark` and
// `painted`.
std::optional<PageState> parsePageState(std::string_view json);

}  // namespace drillwise::shell::core
