/*
 * Builds two menu tables from shared item lists and answers questions about an item's key and
 * enablement. One table takes the shared Edit, View and Go menus as they are; the other extends
 * its own copies of Edit and View. Both are built at the first menuBar call and stay until the
 * process ends, so the returned references remain valid. The key and enablement functions need
 * only an item's key or action, not a table.
 */
#include "core/menu.h"

namespace drillwise::shell::core {

namespace {

using A = MenuAction;
const MenuItem SEP{"", "", A::separator, ""};

// The menus both conventions share, item for item.
const Menu& _edit_items() {
    static const Menu edit{"Edit",
                           {
                               {"Undo", "z", A::undo, ""},
                               {"Redo", "Z", A::redo, ""},
                               SEP,
                               {"Cut", "x", A::cut, ""},
                               {"Copy", "c", A::copy, ""},
                               {"Paste", "v", A::paste, ""},
                               {"Select All", "a", A::selectAll, ""},
                           }};
    return edit;
}

// Letter case in the keys carries meaning: "D" is Shift plus d, as shortcutFor reads it, while "r"
// is the plain key.
const Menu& _view_items() {
    static const Menu view{"View",
                           {
                               {"Reload", "r", A::reloadPage, ""},
                               SEP,
                               {"Actual Size", "0", A::actualSize, ""},
                               {"Zoom In", "+", A::zoomIn, "", "="},
                               {"Zoom Out", "-", A::zoomOut, ""},
                               SEP,
                               {"Toggle Day/Night Mode", "D", A::toggleTheme, ""},
                           }};
    return view;
}

// Only the navigate items have a path; Back and Forward rely on the web view's history and are
// validated by their own flags.
const Menu& _go_items() {
    static const Menu go{"Go",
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
                         }};
    return go;
}

// The shared menus are copied into the result, so the table owns its item lists. The texts are
// views of string literals, which live as long as the program; a text composed at run time would
// be left dangling.
std::vector<Menu> _mac() {
    return {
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
        _edit_items(),
        _view_items(),
        _go_items(),
        {"Window",
         {
             {"Minimize", "m", A::minimize, ""},
             {"Zoom", "", A::zoomWindow, ""},
         }},
    };
}

std::vector<Menu> _gnome() {
    // Taken by value, because the shared menu is const and also serves the other table.
    Menu edit = _edit_items();
    edit.items.push_back(SEP);
    edit.items.push_back({"Preferences", ",", A::navigate, "/settings"});
    Menu view = _view_items();
    view.items.push_back(SEP);
    // GNOME hides no application; the Mac's Hide key minimizes the window here.
    view.items.push_back({"Minimize", "m", A::minimize, "", "h"});
    return {
        {"File", {{"Quit", "q", A::quit, ""}}},
        edit,
        view,
        _go_items(),
        {"Help",
         {
             {"Keyboard Shortcuts", "?", A::keyboardShortcuts, ""},
             {"About Drillwise", "", A::about, ""},
         }},
    };
}

}  // namespace

const std::vector<Menu>& menuBar(MenuConvention convention) {
    // Both tables are built on the first call, whichever convention is asked for.
    static const std::vector<Menu> mac = _mac();
    static const std::vector<Menu> gnome = _gnome();
    return convention == MenuConvention::mac ? mac : gnome;
}

// Only the letters A to Z are folded to lower case with Shift set. Other characters pass
// unchanged, so "?" gives {'?', false} even where typing it needs Shift. Text longer than one
// character gives nullopt, as empty text does.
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
            // Unlike reload and zoom, this does not ask for an existing web view.
            return state.hasBaseURL;
        case MenuAction::reloadPage:
        case MenuAction::toggleTheme:
        case MenuAction::actualSize:
        case MenuAction::zoomIn:
        case MenuAction::zoomOut:
            return state.hasWebView && state.hasBaseURL;
        // An action added to the enum without a case of its own lands here and is enabled in every
        // state.
        default:
            return true;
    }
}

}  // namespace drillwise::shell::core
