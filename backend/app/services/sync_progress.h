// The one sync progress record of the process: what the running practice-site sync is
// doing, for the settings page to poll, and the stop request that travels back into the
// sync as SyncCancelled. In memory only; it starts idle with each process.
//
// Thread safety: every operation holds the record's lock for its whole body, so a sync
// thread may report while request threads poll and ask it to stop.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/providers/base.h"

namespace drillwise::services {

// A copy of the record's fields.
struct SyncProgressSnapshot {
    bool active = false;
    std::string label;   // "NeetCode sync" or "LeetCode sync"
    std::string phase;   // what the sync does now
    std::string detail;  // the item being fetched, running counts
    int64_t current = 0;
    int64_t total = 0;  // 0: an activity bar rather than a determinate one
    bool cancelling = false;

    // {"active", "label", "phase", "detail", "current", "total", "cancelling"}, the body
    // of GET /sync/progress.
    nlohmann::ordered_json to_json() const;
};

class SyncProgress {
  public:
    // Marks a sync as running under `label`, phase "Starting…", counts 0, no stop request
    // (a stale one from before is dropped).
    void begin(const std::string& label);
    // While a sync is active: stores all four values (left-out counts store 0), then
    // raises providers::SyncCancelled when a stop was requested. While idle: does
    // nothing and never raises.
    void update(const std::string& phase, int64_t current = 0, int64_t total = 0, const std::string& detail = "");
    // Asks the active sync to stop at its next update. Returns false, changing nothing,
    // when no sync is active.
    bool request_cancel();
    // Drops a stop request.
    void clear_cancel();
    // Marks the sync as finished and drops a stop request; the last phase, detail and
    // counts stay visible.
    void end();
    SyncProgressSnapshot snapshot() const;
    // `update` as a provider's progress callback.
    providers::ProgressCallback callback();
    // True while the active sync has a stop request, as a provider's stop check: it lets
    // a provider end a wait at once instead of at its next report.
    providers::StopCheck stop_check();

  private:
    mutable std::mutex mutex_;
    SyncProgressSnapshot state_;
};

// The process-wide record.
SyncProgress& sync_progress();

// Begins the process-wide record on construction and ends it on destruction, so a sync
// that raises still leaves the record idle.
class SyncProgressSession {
  public:
    explicit SyncProgressSession(const std::string& label) { sync_progress().begin(label); }
    ~SyncProgressSession() { sync_progress().end(); }
    SyncProgressSession(const SyncProgressSession&) = delete;
    SyncProgressSession& operator=(const SyncProgressSession&) = delete;
};

}  // namespace drillwise::services
