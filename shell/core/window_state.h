// The window as the user left it: its size, its place on the screen, whether it was
// maximized, and the page's last look (so the window's own parts start in the right
// look before the page has said). Kept between runs in a small text file of
// "name=value" lines in the state folder; a missing or damaged file gives the defaults.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace drillwise::shell::core {

struct WindowState {
    int width = 0;  // content size; 0 for the default size
    int height = 0;
    std::optional<std::pair<int, int>> position;  // top-left on the screen; absent: centred
    bool maximized = false;
    std::optional<bool> dark;  // the page's last look; absent: the system's preference
};

// Reads the file's text. Unknown names and malformed lines are skipped; a value out of
// range leaves its field at its default.
WindowState parseWindowState(std::string_view text);

// The file's text for `state`.
std::string windowStateText(const WindowState& state);

// The state to open with on a screen of `screenWidth` x `screenHeight` (0 when unknown):
// the saved size, at least the minimum size, at most the screen; the default size when
// none was saved; the saved position only while the whole window, at that size, still
// fits on the screen (a screen that got smaller centres the window instead).
WindowState restoredWindowState(WindowState saved, int screenWidth, int screenHeight);

// Reads the file; the defaults when it is missing or unreadable.
WindowState loadWindowState(const std::filesystem::path& file);

// Writes the file whole (a new file moved over the old one, so a crash midway leaves the
// old one); its folder is made when missing. False when it could not be written.
bool saveWindowState(const std::filesystem::path& file, const WindowState& state);

}  // namespace drillwise::shell::core
