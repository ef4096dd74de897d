// Process checks for tests that start a browser: whether any process of a finished
// browser's process group is still alive, and whether this test process has a zombie
// child left over.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace drillwise::testing {

// The live processes (pid and command name) of the session `sid` (a browser's session is
// its process id), read from /proc. Zombies are left out: exited helpers that the
// system's init reaps in its own time.
std::vector<std::string> live_processes_in_session(pid_t sid);

// The children of this process that are zombies (exited, never reaped).
std::vector<pid_t> zombie_children();

}  // namespace drillwise::testing
