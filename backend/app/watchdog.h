// The parent watchdogs: a backend started by the desktop shell must not outlive it, so
// a background thread ends the process when its parent is gone.
#pragma once

#include <functional>

namespace drillwise::watchdog {

// Waits `poll` seconds with `sleep`, then asks `is_alive(pid)`; when the answer is false,
// calls `on_dead()` once and returns; otherwise waits again. The first check comes one
// poll interval after the start.
void _watch_parent_pid(long pid, const std::function<bool(long)>& is_alive, const std::function<void()>& on_dead,
                       double poll = 2.0,
                       const std::function<void(double)>& sleep = nullptr);

// Loops forever: every 2 s compares the current parent process id with `recorded` and
// ends the process at once (status 0, no clean-up) when they differ. POSIX re-parents an
// orphan, so a shell that crashed or was force-quit takes its backend down within ~2 s.
[[noreturn]] void _watch_parent(long recorded);

#ifdef _WIN32
// True while the process `pid` still runs; any failure to open or query it counts as
// dead, so an id that never existed ends the backend at the first check.
bool _pid_alive_windows(long pid);
#endif

}  // namespace drillwise::watchdog
