// The page header both moves the window and stays clickable: a script in every page
// reports where the header's links and controls are, and the shell turns the report into
// click-through rectangles of the drag strip that lies over the header. This module
// holds the script, reads its reports, computes the rectangles and answers hit tests.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace drillwise::shell::core {

// The name under which the pages post their reports.
inline constexpr std::string_view HEADER_MESSAGE_NAME = "headerHitRegions";

// The header script, injected at document end into the main frame of every page. It
// posts {viewportWidth, rects: [{left, right}, ...]} for the visible links and controls
// of the first ".topnav" element, on "load", on every "resize", at the first animation
// frame, and when a scroll changes the header's "stuck" state (then again 300 ms later,
// while its padding animates). A page without ".topnav" posts nothing.
extern const char* const HEADER_SCRIPT;

// One report. `entries` keeps every entry of `rects` in order; an entry without a
// numeric left and right is nullopt (skipped, while the others still count).
struct HeaderReport {
    double viewportWidth = 0;
    std::vector<std::optional<std::pair<double, double>>> entries;
};

// Reads a report from its JSON text. nullopt (ignore the message, keep the current
// rectangles) when the body is not an object, `viewportWidth` is not a number or not
// above 0, or `rects` is not a list of objects. Booleans are not numbers.
std::optional<HeaderReport> parseHeaderReport(std::string_view json);

// A rectangle in the drag strip's own coordinates. Containment follows the usual view
// rule: the minimum edges are inside, the maximum edges outside.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// The click-through rectangles for `report`: scale = webViewWidth / viewportWidth
// (CSS pixels to points, following the page zoom); each entry becomes x = scale × left −
// stripOffset − 2, y = 0, width = scale × (right − left) + 4, height = stripHeight.
// `stripOffset` is the strip's left edge minus the web view's, in points.
std::vector<Rect> interactiveRects(const HeaderReport& report, double webViewWidth, double stripOffset,
                                   double stripHeight);

// Whether the drag strip takes a click at (x, y) in its own coordinates: inside its
// bounds and in none of `rects`. A click the strip takes starts a window drag; any
// other click goes to the page. The rectangles span the strip's full height, so the
// answer is the same whether y counts from the top or from the bottom.
bool dragStripTakesClick(double x, double y, double stripWidth, double stripHeight, const std::vector<Rect>& rects);

}  // namespace drillwise::shell::core
