// The menu bar: its menus and items in order, each item's key and command, and the
// rule that decides which items are enabled. There is one table per desktop's
// conventions (the Mac's application menu and Window menu; GNOME's File and Help menus),
// with the same keys for the same commands. Front ends build their native menu from
// their table and ask isMenuItemEnabled every time the system validates an item.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace drillwise::shell::core {

// What an item does. `separator` marks a separator line, which has no command.
enum class MenuAction {
    separator,
    about,
    navigate,  // loads the item's page path against the backend's base URL
    hide,
    quit,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    reloadPage,
    actualSize,
    zoomIn,
    zoomOut,
    toggleTheme,
    goBack,
    goForward,
    minimize,
    zoomWindow,
    keyboardShortcuts,  // the list of every key (GNOME's Help menu)
};

struct MenuItem {
    std::string_view title;  // empty for a separator
    std::string_view key;    // one character; upper case adds Shift; empty: no key
    MenuAction action;
    std::string_view path;   // navigate only: the page path, e.g. "/reviews"
    // A second key that does the same, not shown in the menu (keyboards without a "+"
    // of its own reach Zoom In as "="); empty: none. Where the system allows one key
    // per item only, it is left out.
    std::string_view otherKey = "";
};

struct Menu {
    std::string_view title;  // empty for the Mac's application menu (the system names it)
    std::vector<MenuItem> items;
};

enum class MenuConvention {
    mac,    // application menu, "Edit", "View", "Go", "Window"
    gnome,  // "File", "Edit", "View", "Go", "Help"
};

// The menu bar of `convention`, in order. Both tables reach the same pages and page
// commands with the same keys; the GNOME one has Settings as "Preferences" under Edit,
// Minimize (also on the Mac's Hide key) under View, and About and the key list under
// Help.
const std::vector<Menu>& menuBar(MenuConvention convention);

// A key equivalent: the primary modifier (Command on macOS, Ctrl elsewhere) plus `key`,
// with Shift when `shift`. `key` is the unshifted character: "Z" gives {'z', true}.
struct Shortcut {
    char key;
    bool shift;
};

// The shortcut of an item's key text, or nullopt for an empty key.
std::optional<Shortcut> shortcutFor(std::string_view key);

// What validation looks at, read afresh each time.
struct MenuState {
    bool hasWebView = false;
    bool canGoBack = false;
    bool canGoForward = false;
    bool hasBaseURL = false;  // the backend's port is known (before it answers its probe)
};

// Whether an item with `action` is enabled:
//   goBack / goForward           the web view exists and can go that way
//   navigate                     the base URL is known
//   reload, theme, zoom items    the web view exists and the base URL is known
//   anything else                always
bool isMenuItemEnabled(MenuAction action, const MenuState& state);

}  // namespace drillwise::shell::core
