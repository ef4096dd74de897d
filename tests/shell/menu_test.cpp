// The menu table's keys, the enabled rule and the zoom steps' exact arithmetic.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/menu.h"
#include "core/zoom.h"

namespace drillwise::shell::core {
namespace {

// Finds the first item with exactly this title, so "Zoom" does not match "Zoom In". The pointer
// leads into the menu table itself and is valid only as long as that table lives; an unknown title
// gives nullptr.
const MenuItem* _item(MenuConvention convention, std::string_view title) {
    for (const auto& menu : menuBar(convention)) {
        for (const auto& item : menu.items) {
            if (item.title == title) return &item;
        }
    }
    return nullptr;
}

// Every key of a table (the shown and the other ones) with the command it runs.
std::map<std::pair<char, bool>, std::pair<MenuAction, std::string_view>> _keys(MenuConvention convention) {
    // Shift is part of the map's key, so Undo on z and Redo on shift+z are two separate entries.
    // Items without a shortcut add nothing.
    std::map<std::pair<char, bool>, std::pair<MenuAction, std::string_view>> keys;
    for (const auto& menu : menuBar(convention))
        for (const auto& item : menu.items)
            for (auto key : {item.key, item.otherKey})
                if (auto s = shortcutFor(key)) {
                    // insert leaves an existing entry alone, so on a duplicate the first command
                    // stays in the map and fresh is false. The failure is not fatal, so one run
                    // lists all duplicates of a table.
                    bool fresh = keys.insert({{s->key, s->shift}, {item.action, item.path}}).second;
                    EXPECT_TRUE(fresh) << "key used twice: " << key;
                }
    return keys;
}

TEST(Menu, EveryShortcutIsUniqueAndPageJumpsCarryTheirPaths) {
    const auto mac = MenuConvention::mac;
    for (auto convention : {mac, MenuConvention::gnome})
        for (const auto& menu : menuBar(convention))
            for (const auto& item : menu.items)
                if (item.action == MenuAction::navigate) EXPECT_EQ(item.path.substr(0, 1), "/") << item.title;
    // A fatal check, because the next lines index the bar up to 4.
    ASSERT_EQ(menuBar(mac).size(), 5u);
    EXPECT_EQ(menuBar(mac)[0].title, "");
    EXPECT_EQ(menuBar(mac)[4].title, "Window");

    struct Case {
        const char* title;
        char key;
        bool shift;
        const char* path;
    } cases[] = {
        {"Settings\u2026", ',', false, "/settings"}, {"Redo", 'z', true, ""},   {"Undo", 'z', false, ""},
        {"Toggle Day/Night Mode", 'd', true, ""},    {"Zoom In", '+', false, ""}, {"Back", '[', false, ""},
        {"Today", '1', false, "/"},                  {"Progress", '6', false, "/progress"},
    };
    // Titles are looked up instead of positions, so items may move between menus without breaking
    // this table. The fatal checks guard the pointer and the optional before they are read.
    for (const auto& c : cases) {
        const MenuItem* item = _item(mac, c.title);
        ASSERT_TRUE(item) << c.title;
        auto s = shortcutFor(item->key);
        ASSERT_TRUE(s) << c.title;
        EXPECT_EQ(s->key, c.key) << c.title;
        EXPECT_EQ(s->shift, c.shift) << c.title;
        EXPECT_EQ(item->path, c.path) << c.title;
    }
    EXPECT_FALSE(shortcutFor(_item(mac, "About Drillwise")->key));
    EXPECT_FALSE(shortcutFor(_item(mac, "Zoom")->key));
}

TEST(Menu, GnomeBarFollowsItsConventionsAndKeepsEveryKey) {
    const auto& bar = menuBar(MenuConvention::gnome);
    std::vector<std::string_view> titles;
    for (const auto& menu : bar) titles.push_back(menu.title);
    EXPECT_EQ(titles, (std::vector<std::string_view>{"File", "Edit", "View", "Go", "Help"}));
    // Only the last place in the menu is fixed here: Quit closes File and About closes Help. Items
    // before them may change freely.
    EXPECT_EQ(bar[0].items.back().action, MenuAction::quit);
    EXPECT_EQ(bar[4].items.back().action, MenuAction::about);

    // Each Mac key does the same here: the same page, or the same command (Hide and
    // Minimize both minimize the one window).
    auto gnome = _keys(MenuConvention::gnome);
    // The loop runs from the Mac table to the GNOME one, so GNOME may have extra keys but may not
    // lose any. For a page jump the path must match too: key 1 has to lead to / in both.
    for (const auto& [key, command] : _keys(MenuConvention::mac)) {
        auto found = gnome.find(key);
        ASSERT_NE(found, gnome.end()) << "lost key " << key.first;
        auto expected = command.first == MenuAction::hide ? MenuAction::minimize : command.first;
        EXPECT_EQ(found->second.first, expected) << key.first;
        EXPECT_EQ(found->second.second, command.second) << key.first;
    }
    // Keys checked by name in the GNOME table. The = key zooms in as well as the + that the loop
    // above already requires; at() throws, and so fails the test, if a key is missing.
    EXPECT_EQ(gnome.at({'?', false}).first, MenuAction::keyboardShortcuts);
    EXPECT_EQ(gnome.at({'=', false}).first, MenuAction::zoomIn);
}

TEST(Menu, ItemsAreEnabledByTheStateAtValidation) {
    using A = MenuAction;
    // The four flags stand for a web view being present, a page to go back to, a page to go
    // forward to, and a known backend address, as the checks below bear out.
    MenuState starting{true, false, false, false};  // window built, port not yet known
    MenuState portKnown{true, false, false, true};
    MenuState history{true, true, false, true};
    // All other flags are set, so whatever is disabled in this state is disabled by the missing
    // web view alone.
    MenuState noView{false, true, true, true};
    for (A a : {A::navigate, A::reloadPage, A::zoomIn, A::zoomOut, A::actualSize, A::toggleTheme})
        EXPECT_FALSE(isMenuItemEnabled(a, starting));
    // These must work in the earliest state, before there is any backend address, so their rule
    // may not depend on it.
    for (A a : {A::quit, A::copy, A::about, A::minimize, A::separator}) EXPECT_TRUE(isMenuItemEnabled(a, starting));
    for (A a : {A::navigate, A::reloadPage, A::zoomIn, A::toggleTheme}) EXPECT_TRUE(isMenuItemEnabled(a, portKnown));
    EXPECT_FALSE(isMenuItemEnabled(A::goBack, portKnown));
    EXPECT_TRUE(isMenuItemEnabled(A::goBack, history));
    EXPECT_FALSE(isMenuItemEnabled(A::goForward, history));
    // Without a web view only the jumps remain, which need nothing but the address.
    EXPECT_FALSE(isMenuItemEnabled(A::goBack, noView));
    EXPECT_FALSE(isMenuItemEnabled(A::reloadPage, noView));
    EXPECT_TRUE(isMenuItemEnabled(A::navigate, noView));
}

TEST(Zoom, StepsStopExactlyAtTheLimitsDespiteDrift) {
    double z = ACTUAL_PAGE_ZOOM;
    // Nineteen steps of 0.1 from 1.0 add up to a little over 2.9, because 0.1 has no exact binary
    // form and each addition rounds. The comparison is exact on purpose: computing the zoom from a
    // step count could give different last digits.
    for (int i = 1; i <= 19; ++i) z = zoomedIn(z);
    EXPECT_EQ(z, 2.9000000000000017);
    z = zoomedIn(z);
    // The twentieth step would land just above 3.0 and is cut to the limit, which also removes the
    // drift. A further step changes nothing.
    EXPECT_EQ(z, 3.0);
    EXPECT_EQ(zoomedIn(z), 3.0);

    z = ACTUAL_PAGE_ZOOM;
    for (int i = 1; i <= 5; ++i) z = zoomedOut(z);
    // Going down, the drift leaves the fifth step just above 0.5, so the limit is not reached yet.
    // The sixth step would come to about 0.4 and is held at exactly 0.5.
    EXPECT_EQ(z, 0.5000000000000001);
    z = zoomedOut(z);
    EXPECT_EQ(z, 0.5);
    EXPECT_EQ(zoomedOut(z), 0.5);
}

}  // namespace
}  // namespace drillwise::shell::core
