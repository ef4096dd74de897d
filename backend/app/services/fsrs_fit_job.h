// The one parameter fit of the process: started from Settings, run on a background
// thread so the page stays usable, polled for its progress, stoppable. When a fit ends
// on its own, its result is stored in the local setting `fsrs_fit` (fit_result_json);
// the parameters are not put to use here (schedule_change.h does that on the user's
// word). A stopped fit stores nothing.
//
// Thread safety: every member may be called from any thread. The fit reads its own
// database connection on its thread. shutdown() (and the destructor) stop a running fit
// and wait for its thread, so the server can end promptly while a fit runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/scheduler/fsrs_fit.h"

namespace drillwise::services {

struct FitJobSnapshot {
    // "idle" (none since the start), "running", "done", "stopped" or "error"
    std::string state = "idle";
    int64_t current = 0;
    int64_t total = 0;
    std::string label;  // what the fit does now; the reason after an error

    // {"state", "current", "total", "label"}: the body of GET /fsrs/fit/progress.
    nlohmann::ordered_json to_json() const;
};

class FitJob {
  public:
    FitJob() = default;
    ~FitJob();
    FitJob(const FitJob&) = delete;
    FitJob& operator=(const FitJob&) = delete;

    // Starts a fit of the review log in the configured database (db::connect on the fit's
    // thread). False, changing nothing, while one runs or after shutdown().
    bool start();
    // Asks the running fit to stop; false when none runs.
    bool stop();
    FitJobSnapshot snapshot() const;
    // Stops a running fit, waits for its thread and refuses further starts.
    void shutdown();
    // Waits until no fit runs (tests).
    void wait();

  private:
    void run();

    mutable std::mutex mutex_;
    FitJobSnapshot state_;
    std::atomic<bool> stop_{false};
    bool closed_ = false;
    std::thread thread_;
};

// The process-wide job.
FitJob& fsrs_fit_job();

// The `fsrs_fit` setting's JSON of a fit: reviews, cards, parameters (the 21 numbers),
// log_loss_before, log_loss_after, rmse_bins_before, rmse_bins_after, seconds, and
// fitted (false: the defaults were kept) with the reason.
std::string fit_result_json(const scheduler::FitResult& result);

}  // namespace drillwise::services
