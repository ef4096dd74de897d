// The account exchanges of this process, in one place. CloudExchange owns the rule that
// two exchanges never run at once (the lock every exchange, sign-in poll, sign-out, wipe
// and import holds), the background exchange that keeps a signed-in device in step by
// itself, and its schedule: every interval (setting `cloud_sync_interval_s`, 60 s; the
// environment's DRILLWISE_CLOUD_SYNC_INTERVAL in its place), soon after a local change,
// on a page load when none ran for 30 s, when the desktop window comes to the front, and
// after a failure with growing waits (5 s doubling to 5 minutes) until one succeeds.
//
// Handlers call it and never take the lock themselves. The background thread runs only
// after start() (the server process calls it once it serves); without it, a change
// still gets its exchange on a short-lived thread of its own, as tests and tools expect.
//
// The same thread runs the quick check of the GitHub repository (quick_check.h) that
// desktop page loads ask for, so a page only reads and never waits for git.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/services/cloud/exchange.h"
#include "platform/sqlite.h"

namespace drillwise::services {

// The waits of the background schedule.
inline constexpr int CLOUD_SYNC_DEFAULT_INTERVAL_S = 60;
inline constexpr int CLOUD_RETRY_FIRST_S = 5;
inline constexpr int CLOUD_RETRY_MAX_S = 300;
// A page load asks for an exchange when none has run for this long.
inline constexpr int CLOUD_PAGE_LOAD_AFTER_S = 30;
// Page loads ask for a quick check at most this often; the check itself reads the
// repository at most every 2 minutes (last_quick_check_at).
inline constexpr int QUICK_CHECK_ASK_AFTER_S = 10;

class CloudExchange {
  public:
    using Clock = std::chrono::steady_clock;

    CloudExchange() = default;
    CloudExchange(const CloudExchange&) = delete;
    CloudExchange& operator=(const CloudExchange&) = delete;

    // An exchange the user asked for: waits for one already running, then runs
    // cloud::sync_now on `conn` and returns its counts; raises what it raises. Its
    // outcome sets the background schedule (success: the next one an interval later;
    // failure: the retry wait grows).
    cloud::ExchangeCounts run_now(db::Connection& conn);

    // One poll of a pending sign-in (cloud::poll_auth) under the lock, so two polls never
    // complete one sign-in twice: a poll that finds the session stored (the other poll
    // completed it while this one waited) answers status "connected" with `account` and
    // `sync` null. A poll that connects ran the first exchange.
    nlohmann::ordered_json poll_sign_in(db::Connection& conn);

    // Runs `work` while no exchange runs and none starts (signing out, wiping the local
    // data, replacing the database). Returns what `work` returns.
    template <class F>
    auto while_paused(F&& work) {
        std::lock_guard lock(lock_);
        return work();
    }

    // The change hook, called after an action committed a change of study data or synced
    // settings. Signed out it does nothing. Signed in it stages the change on `conn` (so
    // it is safe in the outbox whatever happens next; a staging failure is raised) and
    // asks for an exchange soon, without waiting for it.
    void local_change(db::Connection& conn);

    // A page was loaded: asks for an exchange when none has run for 30 s.
    void page_loaded();

    // The desktop window came to the front: asks for an exchange now.
    void window_focused();

    // A desktop page is being loaded: asks the background thread for a quick check
    // (quick_check_once), at most once every QUICK_CHECK_ASK_AFTER_S, without waiting
    // for it. Does nothing before start() or after stop(): the check is the running
    // server's, and a page never runs it itself.
    void quick_check_soon();

    // One quick check on the calling thread's own connection; its failure is ignored
    // (the next one tries again). When it wrote anything, the next background exchange
    // stages (the check records submissions and prompts). Returns whether it wrote.
    bool quick_check_once();

    // Starts the background thread "drillwise-cloud-sync" (once; later calls do nothing).
    void start();

    // Stops the background thread: it ends at once when idle, or after the exchange it is
    // in; waits at most `grace` for that (an exchange waits up to 15 s for the service),
    // then leaves it to end with the process. Safe to call when never started.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1500));

    // When the background thread will next exchange by itself (for tests and the
    // benchmark).
    Clock::time_point next_due() const;
    // The current retry wait in seconds, 0 after a success.
    int retry_wait_s() const;

    // ---- Internal steps, exposed for tests ----------------------------------------------

    // What one background attempt found.
    enum class Outcome { ran, failed, signed_out, busy };

    // One background attempt: takes the lock without waiting (busy when another holder
    // has it), opens a connection, and unless signed out runs `exchange` on it (a thrown
    // failure is the exchange's own to record and counts as failed). The schedule
    // follows the outcome.
    Outcome background_once(const std::function<void(db::Connection&, bool stage)>& exchange);

  private:
    void _request_soon();
    void _loop();
    // Sets the schedule after an attempt; `interval_s` from the configuration or settings.
    void _after_attempt(Outcome outcome, int interval_s);
    Outcome _background_exchange();

    std::mutex lock_;  // held around every exchange and every paused action

    mutable std::mutex state_mutex_;  // guards everything below
    std::condition_variable wake_cv_;
    std::condition_variable finished_cv_;
    Clock::time_point next_due_ = Clock::now();
    Clock::time_point last_attempt_{};
    int retry_wait_s_ = 0;
    bool wake_ = false;
    bool quick_check_wanted_ = false;
    Clock::time_point last_quick_check_ask_{};
    bool stopping_ = false;
    bool started_ = false;
    bool finished_ = false;
    bool stage_next_ = true;     // a local change since the last staging, or none yet
    int64_t data_version_ = -1;  // PRAGMA data_version after the last background exchange
};

// The process-wide exchange (never destroyed, so a background thread still in an
// exchange at exit finds it).
CloudExchange& cloud_exchange();

// The background exchange interval: DRILLWISE_CLOUD_SYNC_INTERVAL when set, else the
// setting cloud_sync_interval_s when it is a whole number of at least 1, else 60.
int cloud_sync_interval_s(db::Connection& conn);

}  // namespace drillwise::services
