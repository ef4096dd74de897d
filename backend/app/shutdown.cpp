/*
 * Keeps one process-wide atomic flag that, once set, stays set.
 */
#include "app/shutdown.h"

#include <atomic>

namespace drillwise::shutdown {

namespace {
std::atomic<bool> g_requested{false};
}

void request() { g_requested = true; }

bool requested() { return g_requested; }

}  // namespace drillwise::shutdown
