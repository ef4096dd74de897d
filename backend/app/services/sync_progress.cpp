/*
 * Keeps a mutex-guarded progress state that a sync writes and pollers copy. begin makes it active,
 * update stores reports while it is active, and end makes it idle again. A stop request is only a
 * flag: the sync learns of it when its next update throws or when it asks the stop check.
 */
#include "app/services/sync_progress.h"

namespace drillwise::services {

nlohmann::ordered_json SyncProgressSnapshot::to_json() const {
    nlohmann::ordered_json out;
    out["active"] = active;
    out["label"] = label;
    out["phase"] = phase;
    out["detail"] = detail;
    out["current"] = current;
    out["total"] = total;
    out["cancelling"] = cancelling;
    return out;
}

void SyncProgress::begin(const std::string& label) {
    std::lock_guard lock(mutex_);
    state_.active = true;
    state_.label = label;
    state_.phase = "Starting\u2026";
    state_.detail.clear();
    state_.current = 0;
    state_.total = 0;
    state_.cancelling = false;
}

void SyncProgress::update(const std::string& phase, int64_t current, int64_t total, const std::string& detail) {
    bool cancelling = false;
    {
        std::lock_guard lock(mutex_);
        // A report arriving after end is dropped, so it neither alters the last values shown nor
        // throws.
        if (!state_.active) return;
        // Copied under the lock because the throw comes after the lock is released.
        cancelling = state_.cancelling;
        state_.phase = phase;
        state_.current = current;
        state_.total = total;
        state_.detail = detail;
    }
    // Raised outside the lock so a poll is never kept waiting by the unwinding sync.
    if (cancelling) throw providers::SyncCancelled();
}

bool SyncProgress::request_cancel() {
    std::lock_guard lock(mutex_);
    if (!state_.active) return false;
    state_.cancelling = true;
    return true;
}

void SyncProgress::clear_cancel() {
    std::lock_guard lock(mutex_);
    state_.cancelling = false;
}

void SyncProgress::end() {
    std::lock_guard lock(mutex_);
    state_.active = false;
    state_.cancelling = false;
}

SyncProgressSnapshot SyncProgress::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

providers::ProgressCallback SyncProgress::callback() {
    // Captures this, so the callback must not be called after the record is destroyed.
    return [this](const std::string& phase, int64_t current, int64_t total, const std::string& detail) {
        update(phase, current, total, detail);
    };
}

providers::StopCheck SyncProgress::stop_check() {
    return [this] {
        std::lock_guard lock(mutex_);
        return state_.active && state_.cancelling;
    };
}

SyncProgress& sync_progress() {
    // C++ runs this initialization once, even when several threads make the first call together.
    static SyncProgress record;
    return record;
}

}  // namespace drillwise::services
