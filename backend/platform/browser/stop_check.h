// The stop check of a browser session: a question the page operations ask while they
// wait, so that a user's request to stop ends a wait within a tenth of a second instead
// of at its bound (a navigation may wait 45 s for a site that does not answer).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/browser/errors.h"

namespace drillwise::platform::browser {

// True once the waits should end. Called from the waiting thread, never under a lock of
// this layer; it may take locks of its own.
using StopCheck = std::function<bool()>;

// How often a waiting operation asks its stop check.
inline constexpr std::chrono::milliseconds STOP_POLL{100};

// Waits on `cv` with `lock` held until `done()` holds (true) or `deadline` passes
// (false). When `stop` is set it is asked first and then every STOP_POLL, with the lock
// released, and once it says so BrowserStopped is raised ("Stopped while waiting for
// {what}."): a run of short waits ends as surely as a long one.
template <class Done>
bool wait_or_stop(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  std::chrono::steady_clock::time_point deadline, Done done, const StopCheck& stop,
                  std::string_view what) {
    if (!stop) return cv.wait_until(lock, deadline, done);
    while (true) {
        lock.unlock();
        const bool stopped = stop();
        lock.lock();
        if (stopped) throw BrowserStopped("Stopped while waiting for " + std::string(what) + ".");
        const auto slice = std::min(deadline, std::chrono::steady_clock::now() + STOP_POLL);
        if (cv.wait_until(lock, slice, done)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

}  // namespace drillwise::platform::browser
