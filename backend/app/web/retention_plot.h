// The plot of what a desired retention costs (scheduler/retention_cost.h), drawn on the
// server as inline SVG: expected reviews a day (left axis) and expected recall on the
// last day (right axis) for retentions 75% to 95%, the daily review limit as a dashed
// line, and marks at the retention in use, the most efficient one and the highest one
// the limit affords. Colours come from the theme's custom properties through classes
// (style.css, `.rplot`), so it reads in light and dark; the viewBox is as wide as a
// phone's column, so its text stays legible at 390 px.
#pragma once

#include <cstdint>
#include <string>

#include "app/scheduler/retention_cost.h"

namespace drillwise::web {

// The SVG element (no user text inside: numbers and fixed words only). `in_use` is the
// desired retention in use; `max_reviews_per_day` draws the limit when it is positive.
std::string retention_plot_svg(const scheduler::RetentionCost& cost, double in_use, int64_t max_reviews_per_day);

}  // namespace drillwise::web
