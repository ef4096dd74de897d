/*
 * Holds the rules that are independent of the database engine, and picks the engine from the URL.
 * The engines apply the paging and polling rules inside their own transactions; these functions
 * only compute and store nothing.
 */
#include "account_service/storage.h"

#include <stdexcept>

#include "account_service/postgres/postgres_storage.h"
#include "account_service/sqlite/sqlite_storage.h"

namespace drillwise::account_service {

// A 100-byte body with seq 12 counts 100 + 7 + 2 + 1 = 110.
size_t pulled_event_bytes(int64_t seq, size_t body_bytes) {
    // `{"seq":N,` replaces the body's opening brace; one comma separates events.
    return body_bytes + std::string("\"seq\":,").size() + std::to_string(seq).size() + 1;
}

size_t events_that_fit(const std::vector<std::pair<int64_t, size_t>>& sized, size_t byte_budget) {
    size_t used = 0;
    size_t n = 0;
    for (const auto& [seq, bytes] : sized) {
        size_t cost = pulled_event_bytes(seq, bytes);
        // Stops at the first misfit instead of trying smaller events behind it, because the cursor
        // would then pass the one left out.
        if (n > 0 && used + cost > byte_budget) break;
        used += cost;
        ++n;
    }
    return n;
}

RedeemOutcome judge_poll(const DeviceCode& code, std::optional<int64_t> last_poll_ms, const std::string& client_id,
                         int64_t now_ms) {
    // The order matters: a foreign client learns nothing of the status, and an approved code left
    // unredeemed until its expiry is expired, not issued.
    if (code.client_id != client_id) return RedeemOutcome::unknown;
    if (code.status == "consumed") return RedeemOutcome::consumed;
    if (code.status == "denied") return RedeemOutcome::denied;
    if (now_ms >= code.expires_ms) return RedeemOutcome::expired;
    if (code.status == "approved" && code.user_id) return RedeemOutcome::issued;
    // With a 5 s interval, a gap of 4749 ms is too soon and 4750 ms is accepted.
    if (last_poll_ms && now_ms - *last_poll_ms < int64_t(code.interval_s) * 1000 - SLOW_DOWN_SLACK_MS)
        return RedeemOutcome::slow_down;
    return RedeemOutcome::pending;
}

std::unique_ptr<Storage> open_storage(const std::string& url) {
    if (url.rfind("sqlite://", 0) == 0) {
        std::string path = url.substr(std::string("sqlite://").size());
        if (path.empty()) throw std::invalid_argument("the SQLite database URL names no file: " + url);
        return std::make_unique<sqlite::SqliteStorage>(path);
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        return std::make_unique<postgres::PostgresStorage>(url);
    throw std::invalid_argument("the database URL must start with sqlite:// or postgresql://");
}

}  // namespace drillwise::account_service
