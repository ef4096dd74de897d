/*
 * Turns the window's size, place and look into text and back, and adjusts a saved state to the
 * present screen. loadWindowState hands the file's bytes to parseWindowState, and saveWindowState
 * writes what windowStateText gives, so those two must agree on names and values. Parsing does not
 * know the screen; restoredWindowState fits the result to it afterwards.
 */
#include "core/window_state.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "core/main_window.h"

namespace drillwise::shell::core {

namespace fs = std::filesystem;

namespace {

// Screen coordinates and sizes of any real display fit well within this.
constexpr int COORDINATE_LIMIT = 100000;

// The whole text must be a number: "12px", "+5", " 5" and the empty text are refused. The limit
// also keeps later sums of a position and a size, at most 200000, far from overflow.
std::optional<int> _int(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < -COORDINATE_LIMIT || value > COORDINATE_LIMIT) return std::nullopt;
    return value;
}

std::optional<bool> _bool(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

}  // namespace

WindowState parseWindowState(std::string_view text) {
    WindowState state;
    std::optional<int> x, y;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "width") {
            // A bad or non-positive size leaves the earlier value, whereas a bad x or y line
            // clears the one before it. Otherwise the last line of a name wins.
            if (auto v = _int(value); v && *v > 0) state.width = *v;
        } else if (name == "height") {
            if (auto v = _int(value); v && *v > 0) state.height = *v;
        } else if (name == "x") {
            x = _int(value);
        } else if (name == "y") {
            y = _int(value);
        } else if (name == "maximized") {
            state.maximized = _bool(value).value_or(false);
        } else if (name == "dark") {
            state.dark = _bool(value);
        }
    }
    // A position needs both coordinates; one alone is dropped.
    if (x && y) state.position = std::make_pair(*x, *y);
    return state;
}

std::string windowStateText(const WindowState& state) {
    std::ostringstream out;
    // Width and height are written as a pair or not at all, so a state without a full size reads
    // back as having none.
    if (state.width > 0 && state.height > 0) out << "width=" << state.width << "\nheight=" << state.height << "\n";
    if (state.position) out << "x=" << state.position->first << "\ny=" << state.position->second << "\n";
    out << "maximized=" << (state.maximized ? "true" : "false") << "\n";
    if (state.dark) out << "dark=" << (*state.dark ? "true" : "false") << "\n";
    return out.str();
}

WindowState restoredWindowState(WindowState saved, int screenWidth, int screenHeight) {
    WindowState state = saved;
    if (state.width <= 0 || state.height <= 0) {
        state.width = WINDOW_WIDTH;
        state.height = WINDOW_HEIGHT;
        // A position saved without a usable size says nothing about where the default-sized window
        // would fit.
        state.position.reset();
    }
    state.width = std::max(state.width, WINDOW_MIN_WIDTH);
    state.height = std::max(state.height, WINDOW_MIN_HEIGHT);
    if (screenWidth > 0 && screenHeight > 0) {
        // The minimum wins over the screen: on a screen smaller than the minimum the window keeps
        // the minimum size and sticks out.
        state.width = std::min(state.width, std::max(screenWidth, WINDOW_MIN_WIDTH));
        state.height = std::min(state.height, std::max(screenHeight, WINDOW_MIN_HEIGHT));
        if (state.position) {
            auto [x, y] = *state.position;
            // Tested with the adjusted size, not the saved one. At x 300 a window 800 wide ends at
            // 1100, so a screen 1000 wide drops the position.
            if (x < 0 || y < 0 || x + state.width > screenWidth || y + state.height > screenHeight)
                state.position.reset();
        }
    }
    return state;
}

WindowState loadWindowState(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseWindowState(text);
}

bool saveWindowState(const fs::path& file, const WindowState& state) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << windowStateText(state);
        // The flush brings out write errors, such as a full disk, before the old file is replaced.
        // It also catches a file that could not be opened, and so a folder that could not be made.
        if (!out.flush()) return false;
    }
    // Runs after the block has closed the new file. Both names lie in one folder, so the move
    // stays within one file system and readers see the old text or the new, not a mixture.
    fs::rename(temporary, file, ec);
    return !ec;
}

}  // namespace drillwise::shell::core
