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

// Wrong passwords, counted so that no one can lock the owner out while guessing stays
// slow: per user name from one address (the tight limit: an attacker locks out only
// their own address), per address over every name, and per name over every address (a
// limit ten times looser, which an attacker reaches only from many addresses at once).
// Windows of 15 minutes. Thread-safe.
class PasswordAttempts {
  public:
    // True when a sign-in as `name` from `address` must wait, whatever the password.
    bool blocked(const std::string& name, const std::string& address, int64_t now_ms);
    // Counts one wrong password (or unknown name) typed as `name` from `address`.
    void record_failure(const std::string& name, const std::string& address, int64_t now_ms);
    // Forgets the failures of `name` from `address` after a right password.
    void record_success(const std::string& name, const std::string& address);

  private:
    static std::string _key(const std::string& name, const std::string& address) { return name + '\n' + address; }

    RateLimiter by_name_and_address_{10, 15 * 60 * 1000};
    RateLimiter by_address_{20, 15 * 60 * 1000};
    RateLimiter by_name_{100, 15 * 60 * 1000};
};

}  // namespace drillwise::account_service
