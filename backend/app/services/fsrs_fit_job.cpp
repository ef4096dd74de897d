/*
 * Runs at most one FSRS fit at a time on a worker thread and lets other threads watch or stop it.
 * start() launches run(), which reads the review log over its own connection, fits, and stores the
 * result as JSON, while snapshot() hands out copies of the state. mutex_ guards the state, closed_
 * and the thread handle; stop_ is atomic because the fit reads it through a pointer without the
 * lock.
 */
#include "app/services/fsrs_fit_job.h"

#include <exception>

#include "app/db.h"
#include "app/scheduler/review_log.h"

namespace drillwise::services {

nlohmann::ordered_json FitJobSnapshot::to_json() const {
    return {{"state", state}, {"current", current}, {"total", total}, {"label", label}};
}

FitJob::~FitJob() { shutdown(); }

bool FitJob::start() {
    std::lock_guard lock(mutex_);
    if (closed_ || state_.state == "running") return false;
    // Assigning over a joinable std::thread would terminate the process, so the old handle is
    // joined first.
    if (thread_.joinable()) thread_.join();  // a finished fit's thread
    // Cleared before the thread exists, or an earlier stop would end the new fit at once.
    stop_ = false;
    state_ = {"running", 0, 0, "Reading your reviews"};
    thread_ = std::thread([this] { run(); });
    return true;
}

bool FitJob::stop() {
    std::lock_guard lock(mutex_);
    if (state_.state != "running") return false;
    stop_ = true;
    // The state stays "running" here, so start() keeps refusing until run() has ended.
    state_.label = "Stopping";
    return true;
}

FitJobSnapshot FitJob::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void FitJob::shutdown() {
    std::thread finishing;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        stop_ = true;
        // Moved out under the lock but joined outside it: run() needs mutex_ to report and finish,
        // so joining while holding it would deadlock.
        finishing = std::move(thread_);
    }
    if (finishing.joinable()) finishing.join();
}

void FitJob::wait() {
    std::thread finishing;
    {
        std::lock_guard lock(mutex_);
        finishing = std::move(thread_);
    }
    if (finishing.joinable()) finishing.join();
}

void FitJob::run() {
    try {
        db::Connection conn = db::connect();
        const scheduler::ReviewLog log = scheduler::read_review_log(conn);
        scheduler::FitOptions options;
        options.stop = &stop_;
        options.progress = [this](int current, int total, std::string_view label) {
            std::lock_guard lock(mutex_);
            if (stop_) return;  // "Stopping" stays until the fit ends
            state_.current = current;
            state_.total = total;
            state_.label = std::string(label);
        };
        const scheduler::FitResult result = scheduler::fsrs_fit(log, options);
        // stop_ is tested as well, so a stop that arrives just after the fit completed still
        // discards the result.
        if (result.stopped || stop_) {
            std::lock_guard lock(mutex_);
            state_.state = "stopped";
            state_.label = "Stopped; nothing was changed.";
            return;
        }
        // Written before the state turns "done"; if this throws, the job ends as "error" instead.
        db::set_setting(conn, "fsrs_fit", fit_result_json(result));
        std::lock_guard lock(mutex_);
        state_.state = "done";
        // A fit that reported no progress ends as 1 of 1, not 0 of 0; one with a total of 40 ends
        // as 40 of 40.
        state_.current = state_.total = std::max<int64_t>(state_.total, 1);
        state_.label = result.fitted ? "Done" : result.reason;
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        state_.state = "error";
        state_.label = std::string("The fit failed: ") + e.what();
    }
}

FitJob& fsrs_fit_job() {
    static FitJob job;
    return job;
}

std::string fit_result_json(const scheduler::FitResult& r) {
    nlohmann::ordered_json j = {{"reviews", r.reviews},
                                {"cards", r.cards},
                                {"parameters", r.parameters},
                                {"log_loss_before", r.log_loss_before},
                                {"log_loss_after", r.log_loss_after},
                                {"rmse_bins_before", r.rmse_bins_before},
                                {"rmse_bins_after", r.rmse_bins_after},
                                {"seconds", r.seconds},
                                {"fitted", r.fitted},
                                {"reason", r.reason},
                                {"reviews_needed", r.reviews_needed}};
    return j.dump();
}

}  // namespace drillwise::services
