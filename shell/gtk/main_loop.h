// The GTK main loop as the core's MainQueue, and a one-shot timer on it.
#pragma once

#include <functional>

#include "core/main_queue.h"

namespace drillwise::shell::gtk {

// A MainQueue that runs each task from an idle source of the default main context.
// Safe from any thread; a task posted from the main thread still runs later.
core::MainQueue mainQueue();

// Runs `task` once on the main loop after `milliseconds`.
void runAfter(unsigned milliseconds, std::function<void()> task);

}  // namespace drillwise::shell::gtk
