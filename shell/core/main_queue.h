// The one seam between the shell's background work and its interface thread: every
// answer that arrives on a worker thread (health probe, child end, account poll) is
// handed to the front end's main loop through a MainQueue before it touches any state.
#pragma once

#include <functional>

namespace drillwise::shell::core {

// Runs `task` later on the interface thread, never inside the call. Must be safe to
// call from any thread. A front end whose loop has stopped may drop the task.
using MainQueue = std::function<void(std::function<void()> task)>;

}  // namespace drillwise::shell::core
