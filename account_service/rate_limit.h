// Counting failed attempts (wrong passwords, wrong user codes) per key within a sliding
// window, so that guessing a password or a user code takes longer than the code lives.
// The counts live in the process: with several processes behind a load balancer each
// allows its own share.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace drillwise::account_service {

class RateLimiter {
  public:
    // At most `max_failures` failures per key within any `window_ms`.
    RateLimiter(size_t max_failures, int64_t window_ms) : max_failures_(max_failures), window_ms_(window_ms) {}

    // True when `key` has used up its failures within the window ending at `now_ms`.
    // Thread-safe.
    bool blocked(const std::string& key, int64_t now_ms);
    // Counts one failure of `key` at `now_ms`. Thread-safe.
    void record_failure(const std::string& key, int64_t now_ms);
    // Forgets the failures of `key` (after a success). Thread-safe.
    void clear(const std::string& key);

  private:
    void _prune(std::deque<int64_t>& times, int64_t now_ms) const;

    size_t max_failures_;
    int64_t window_ms_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<int64_t>> failures_;
};

}  // namespace drillwise::account_service
