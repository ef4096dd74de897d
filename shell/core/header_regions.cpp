/*
 * Carries header geometry from the page to the drag strip. The script measures controls in CSS
 * pixels and posts them, the parser turns the JSON text into a report, the report is scaled into
 * strip rectangles, and the hit test checks clicks against those. The C++ functions keep no state
 * between calls.
 */
#include "core/header_regions.h"

#include <nlohmann/json.hpp>

namespace drillwise::shell::core {

// report() records the header's state in lastStuck before measuring, so scroll events return early
// until the class flips again. Without the handler check, a page with no message handler installed
// would raise a script error.
const char* const HEADER_SCRIPT = R"JS((function () {
  var lastStuck = false;
  function report() {
    var nav = document.querySelector('.topnav');
    if (!nav) return;
    lastStuck = nav.classList.contains('stuck');
    var rects = [];
    var controls = nav.querySelectorAll('a, button, input, select, textarea, [role="button"]');
    for (var i = 0; i < controls.length; i++) {
      var style = window.getComputedStyle(controls[i]);
      if (style.display === 'none' || style.visibility === 'hidden') continue;
      var box = controls[i].getBoundingClientRect();
      rects.push({left: box.left, right: box.right});
    }
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.headerHitRegions)
      handlers.headerHitRegions.postMessage({viewportWidth: window.innerWidth, rects: rects});
  }
  window.addEventListener('load', report);
  window.addEventListener('resize', report);
  window.requestAnimationFrame(report);
  window.addEventListener('scroll', function () {
    var nav = document.querySelector('.topnav');
    if (!nav || nav.classList.contains('stuck') === lastStuck) return;
    report();
    setTimeout(report, 300);
  }, {passive: true});
})();
)JS";

std::optional<HeaderReport> parseHeaderReport(std::string_view json) {
    // With exceptions turned off, malformed text gives a discarded value instead of throwing.
    auto body = nlohmann::json::parse(json, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    auto width = body.find("viewportWidth");
    auto rects = body.find("rects");
    if (width == body.end() || !width->is_number() || rects == body.end() || !rects->is_array()) return std::nullopt;
    HeaderReport report;
    report.viewportWidth = width->get<double>();
    // interactiveRects divides by this width, so zero must not get through.
    if (!(report.viewportWidth > 0)) return std::nullopt;
    for (const auto& entry : *rects) {
        if (!entry.is_object()) return std::nullopt;
        auto left = entry.find("left");
        auto right = entry.find("right");
        // An object such as {"left": 10} still takes a place as nullopt, whereas a non-object
        // entry rejects the whole report.
        if (left != entry.end() && right != entry.end() && left->is_number() && right->is_number())
            report.entries.emplace_back(std::make_pair(left->get<double>(), right->get<double>()));
        else
            report.entries.emplace_back(std::nullopt);
    }
    return report;
}

std::vector<Rect> interactiveRects(const HeaderReport& report, double webViewWidth, double stripOffset,
                                   double stripHeight) {
    // Example: a web view of 1000 points over a viewport of 500 gives scale 2. With stripOffset
    // 80, an entry from 100 to 150 gets x = 200 - 80 - 2 = 118 and width 100 + 4 = 104, a margin
    // of 2 on both sides.
    double scale = webViewWidth / report.viewportWidth;
    std::vector<Rect> out;
    for (const auto& entry : report.entries) {
        if (!entry) continue;
        auto [left, right] = *entry;
        out.push_back(Rect{scale * left - stripOffset - 2, 0, scale * (right - left) + 4, stripHeight});
    }
    return out;
}

bool dragStripTakesClick(double x, double y, double stripWidth, double stripHeight, const std::vector<Rect>& rects) {
    if (!Rect{0, 0, stripWidth, stripHeight}.contains(x, y)) return false;
    for (const auto& r : rects)
        if (r.contains(x, y)) return false;
    return true;
}

}  // namespace drillwise::shell::core
