#include "core/menu.h"

namespace drillwise::shell::core {

const std::vector<Menu>& menuBar() {
    using A = MenuAction;
    static const MenuItem SEP{"", "", A::separator, ""};
    static const std::vector<Menu> bar = {
        {"",
         {
             {"About Drillwise", "", A::about, ""},
             SEP,
             {"Settings\u2026", ",", A::navigate, "/settings"},
             SEP,
             {"Hide Drillwise", "h", A::hide, ""},
             SEP,
             {"Quit Drillwise", "q", A::quit, ""},
         }},
        {"Edit",
         {
             {"Undo", "z", A::undo, ""},
             {"Redo", "Z", A::redo, ""},
             SEP,
             {"Cut", "x", A::cut, ""},
             {"Copy", "c", A::copy, ""},
             {"Paste", "v", A::paste, ""},
             {"Select All", "a", A::selectAll, ""},
         }},
        {"View",
         {
             {"Reload", "r", A::reloadPage, ""},
             SEP,
             {"Actual Size", "0", A::actualSize, ""},
             {"Zoom In", "+", A::zoomIn, ""},
             {"Zoom Out", "-", A::zoomOut, ""},
             SEP,
             {"Toggle Day/Night Mode", "D", A::toggleTheme, ""},
         }},
        {"Go",
         {
             {"Back", "[", A::goBack, ""},
             {"Forward", "]", A::goForward, ""},
             SEP,
             {"Today", "1", A::navigate, "/"},
             {"Review", "2", A::navigate, "/reviews"},
             {"Problems", "3", A::navigate, "/problems"},
             {"Animations", "4", A::navigate, "/animations"},
             {"Calendar", "5", A::navigate, "/calendar"},
             {"Progress", "6", A::navigate, "/progress"},
         }},
        {"Window",
         {
             {"Minimize", "m", A::minimize, ""},
             {"Zoom", "", A::zoomWindow, ""},
         }},
    };
    return bar;
}

std::optional<Shortcut> shortcutFor(std::string_view key) {
    if (key.size() != 1) return std::nullopt;
    char c = key[0];
    if (c >= 'A' && c <= 'Z') return Shortcut{static_cast<char>(c - 'A' + 'a'), true};
    return Shortcut{c, false};
}

bool isMenuItemEnabled(MenuAction action, const MenuState& state) {
    switch (action) {
        case MenuAction::separator:
            return true;
        case MenuAction::goBack:
            return state.hasWebView && state.canGoBack;
        case MenuAction::goForward:
            return state.hasWebView && state.canGoForward;
        case MenuAction::navigate:
            return state.hasBaseURL;
        case MenuAction::reloadPage:
        case MenuAction::toggleTheme:
        case MenuAction::actualSize:
        case MenuAction::zoomIn:
        case MenuAction::zoomOut:
            return state.hasWebView && state.hasBaseURL;
        default:
            return true;
    }
}

}  // namespace drillwise::shell::core
