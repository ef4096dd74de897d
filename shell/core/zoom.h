// Page zoom steps of the View menu. The arithmetic is plain double precision on purpose:
// repeated steps drift (1.0 plus nineteen 0.1 steps is 2.9000000000000017), and the
// limits absorb the drift, so twenty Zoom In presses from 1.0 land on exactly 3.0.
#pragma once

namespace drillwise::shell::core {

inline constexpr double MIN_PAGE_ZOOM = 0.5;
inline constexpr double MAX_PAGE_ZOOM = 3.0;
inline constexpr double PAGE_ZOOM_STEP = 0.1;
inline constexpr double ACTUAL_PAGE_ZOOM = 1.0;

// z + 0.1 when that is not above 3.0, else 3.0.
double zoomedIn(double z);

// z - 0.1 when that is above 0.5, else 0.5.
double zoomedOut(double z);

}  // namespace drillwise::shell::core
