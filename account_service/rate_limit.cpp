/*
 * Limits repeated failures by keeping the times of recent ones under each key and comparing their
 * number with a maximum. Checking and recording both drop expired times first, under the limiter's
 * mutex. PasswordAttempts feeds one failure to limiters with different keys and blocks once one of
 * them is full; checking records nothing.
 */
#include "account_service/rate_limit.h"

namespace drillwise::account_service {

namespace {

// Past this many keys, keys without a failure in the window are dropped, so that a
// stream of addresses cannot grow the table without bound.
constexpr size_t SWEEP_AT_KEYS = 10000;

}  // namespace

// Needs mutex_ held and the oldest time in front. A failure at 1000 with a 900000 ms window still
// counts at 900999 and is gone at 901000.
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

bool PasswordAttempts::blocked(const std::string& name, const std::string& address, int64_t now_ms) {
    return by_address_.blocked(address, now_ms) || by_name_and_address_.blocked(_key(name, address), now_ms) ||
           by_name_.blocked(name, now_ms);
}

void PasswordAttempts::record_failure(const std::string& name, const std::string& address, int64_t now_ms) {
    by_address_.record_failure(address, now_ms);
    if (name.empty()) return;
    by_name_and_address_.record_failure(_key(name, address), now_ms);
    by_name_.record_failure(name, now_ms);
}

void PasswordAttempts::record_success(const std::string& name, const std::string& address) {
    // The address and name counts stay, so one right password does not reset guessing against
    // other names or from other addresses.
    by_name_and_address_.clear(_key(name, address));
}

}  // namespace drillwise::account_service
