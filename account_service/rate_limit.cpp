#include "account_service/rate_limit.h"

namespace drillwise::account_service {

namespace {

// Past this many keys, keys without a failure in the window are dropped, so that a
// stream of addresses cannot grow the table without bound.
constexpr size_t SWEEP_AT_KEYS = 10000;

}  // namespace

void RateLimiter::_prune(std::deque<int64_t>& times, int64_t now_ms) const {
    while (!times.empty() && times.front() <= now_ms - window_ms_) times.pop_front();
}

bool RateLimiter::blocked(const std::string& key, int64_t now_ms) {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(key);
    if (it == failures_.end()) return false;
    _prune(it->second, now_ms);
    return it->second.size() >= max_failures_;
}

void RateLimiter::record_failure(const std::string& key, int64_t now_ms) {
    std::lock_guard lock(mutex_);
    if (failures_.size() >= SWEEP_AT_KEYS) {
        for (auto it = failures_.begin(); it != failures_.end();) {
            _prune(it->second, now_ms);
            it = it->second.empty() ? failures_.erase(it) : std::next(it);
        }
    }
    auto& times = failures_[key];
    _prune(times, now_ms);
    times.push_back(now_ms);
}

void RateLimiter::clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    failures_.erase(key);
}

}  // namespace drillwise::account_service
