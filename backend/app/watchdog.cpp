/*
 * Two polling loops that notice when the launching process is gone, one through a caller's test of
 * a process id, the other by comparing parent ids. Both sleep before each check and hold their
 * thread, so neither belongs on a thread with other work.
 */
#include "app/watchdog.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/event_log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace drillwise::watchdog {

namespace {

void _sleep_seconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

long _current_parent() {
#ifdef _WIN32
    return 0;  // Windows has no re-parenting; the parent-pid watchdog covers it
#else
    return static_cast<long>(getppid());
#endif
}

// Ending "at once" means no destructors, no atexit handlers, no flushing of requests.
[[noreturn]] void _exit_now() {
    // Logged first, because nothing after `_Exit` runs.
    platform::log_line("stopping at once: the program that started the backend is gone");
    std::_Exit(0);
}

}  // namespace

void _watch_parent_pid(long pid, const std::function<bool(long)>& is_alive, const std::function<void()>& on_dead,
                       double poll, const std::function<void(double)>& sleep) {
    // The const reference keeps the object made by the conditional alive for the whole loop,
    // whichever branch was taken.
    const auto& wait = sleep ? sleep : std::function<void(double)>(_sleep_seconds);
    for (;;) {
        wait(poll);
        if (!is_alive(pid)) {
            on_dead();
            return;
        }
    }
}

void _watch_parent(long recorded) {
    for (;;) {
        _sleep_seconds(2.0);
        if (_current_parent() != recorded) _exit_now();
    }
}

#ifdef _WIN32
bool _pid_alive_windows(long pid) {
    constexpr DWORD kQueryLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION
    constexpr DWORD kStillActive = 259;      // STILL_ACTIVE
    HANDLE h = OpenProcess(kQueryLimited, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    DWORD code = 0;
    BOOL ok = GetExitCodeProcess(h, &code);
    // Closed before the result is judged, so the handle is released whether or not the query
    // succeeded.
    CloseHandle(h);
    return ok && code == kStillActive;
}
#endif

}  // namespace drillwise::watchdog
