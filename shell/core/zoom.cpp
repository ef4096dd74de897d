/*
 * Moves a zoom factor one step up or down and stops it at the upper or lower limit.
 */
#include "core/zoom.h"

namespace drillwise::shell::core {

double zoomedIn(double z) {
    double next = z + PAGE_ZOOM_STEP;
    return next <= MAX_PAGE_ZOOM ? next : MAX_PAGE_ZOOM;
}

double zoomedOut(double z) {
    double next = z - PAGE_ZOOM_STEP;
    return next > MIN_PAGE_ZOOM ? next : MIN_PAGE_ZOOM;
}

}  // namespace drillwise::shell::core
