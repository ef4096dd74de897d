#include "app/services/cloud_exchange.h"

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/db.h"
#include "app/numbers.h"
#include "app/services/cloud/errors.h"
#include "app/services/cloud/outbox.h"
#include "app/services/cloud/sign_in.h"
#include "app/services/cloud/sync_state.h"
#include "app/services/cloud/token.h"
#include "app/services/cloud_auth.h"
#include "app/services/quick_check.h"

namespace drillwise::services {

namespace {

constexpr const char* CLOUD_SYNC_THREAD_NAME = "drillwise-cloud-sync";

void _name_thread() {
    // Linux keeps only 15 characters of a name.
    pthread_setname_np(pthread_self(), std::string(CLOUD_SYNC_THREAD_NAME).substr(0, 15).c_str());
}

// Signed in as the background exchange needs it: a profile and a readable token.
bool _signed_in(db::Connection& conn) {
    if (!cloud::get_json_state(conn, "account")) return false;
    try {
        return cloud::stored_token(conn).has_value();
    } catch (const cloud::CloudSyncError&) {
        return false;
    }
}

// Changes with every commit of another connection (of any process) to the file, so an
// unchanged value means there is nothing new to stage.
int64_t _data_version(db::Connection& conn) { return conn.scalar("PRAGMA data_version").as_int(); }

// DRILLWISE_CLOUD_SYNC_INTERVAL as a whole number of seconds from 1 to a day; 0 when
// unset or anything else. Read once, as every setting of the environment.
int _interval_from_environment() {
    static const int seconds = [] {
        const char* text = std::getenv("DRILLWISE_CLOUD_SYNC_INTERVAL");
        const auto value = parse_int(text ? text : "");
        return value && *value >= 1 && *value <= 24 * 3600 ? static_cast<int>(*value) : 0;
    }();
    return seconds;
}

}  // namespace

int cloud_sync_interval_s(db::Connection& conn) {
    if (const int forced = _interval_from_environment(); forced > 0) return forced;
    const auto chosen = parse_int(db::get_setting(conn, "cloud_sync_interval_s"));
    if (chosen && *chosen >= 1) return static_cast<int>(std::min<int64_t>(*chosen, 24 * 3600));
    return CLOUD_SYNC_DEFAULT_INTERVAL_S;
}

CloudExchange& cloud_exchange() {
    static CloudExchange* exchange = new CloudExchange();
    return *exchange;
}

cloud::ExchangeCounts CloudExchange::run_now(db::Connection& conn) {
    std::lock_guard lock(lock_);
    const int interval = cloud_sync_interval_s(conn);
    try {
        const cloud::ExchangeCounts counts = cloud::sync_now(conn);
        _after_attempt(Outcome::ran, interval);
        return counts;
    } catch (const db::DbError&) {
        throw;
    } catch (...) {
        _after_attempt(Outcome::failed, interval);
        throw;
    }
}

nlohmann::ordered_json CloudExchange::poll_sign_in(db::Connection& conn) {
    std::lock_guard lock(lock_);
    if (auto status = auth_status(conn); status.connected) {
        // Another poll completed this sign-in while this one waited for it.
        nlohmann::ordered_json answer;
        answer["status"] = "connected";
        answer["account"] = status.account ? nlohmann::ordered_json(*status.account) : nlohmann::ordered_json(nullptr);
        answer["sync"] = nullptr;
        return answer;
    }
    nlohmann::ordered_json answer = cloud::poll_auth(conn);
    if (answer.value("status", "") == "connected") _after_attempt(Outcome::ran, cloud_sync_interval_s(conn));
    return answer;
}

void CloudExchange::local_change(db::Connection& conn) {
    if (!auth_status(conn).connected) return;
    // Staged before the request answers: the change is safe in the outbox even if no
    // upload follows.
    cloud::prepare_outbox(conn);
    {
        std::lock_guard state(state_mutex_);
        stage_next_ = true;
    }
    _request_soon();
}

void CloudExchange::page_loaded() {
    {
        std::lock_guard state(state_mutex_);
        if (!started_ || stopping_) return;
        const auto now = Clock::now();
        if (now - last_attempt_ < std::chrono::seconds(CLOUD_PAGE_LOAD_AFTER_S)) return;
        // Counted from now, so a burst of page loads asks once.
        last_attempt_ = now;
        wake_ = true;
    }
    wake_cv_.notify_one();
}

void CloudExchange::window_focused() {
    {
        std::lock_guard state(state_mutex_);
        if (!started_ || stopping_) return;
        wake_ = true;
    }
    wake_cv_.notify_one();
}

void CloudExchange::quick_check_soon() {
    {
        std::lock_guard state(state_mutex_);
        if (!started_ || stopping_) return;
        const auto now = Clock::now();
        if (last_quick_check_ask_ != Clock::time_point{} &&
            now - last_quick_check_ask_ < std::chrono::seconds(QUICK_CHECK_ASK_AFTER_S))
            return;
        last_quick_check_ask_ = now;
        quick_check_wanted_ = true;
    }
    wake_cv_.notify_one();
}

bool CloudExchange::quick_check_once() {
    bool wrote = false;
    try {
        db::Connection conn = db::connect();
        const int64_t before = sqlite3_total_changes64(conn.handle());
        quick_check(conn);
        wrote = sqlite3_total_changes64(conn.handle()) != before;
    } catch (const std::exception&) {
        // A failed check costs nobody a page; the next one tries again.
    }
    if (wrote) {
        std::lock_guard state(state_mutex_);
        stage_next_ = true;
    }
    return wrote;
}

void CloudExchange::_request_soon() {
    {
        std::lock_guard state(state_mutex_);
        if (stopping_) return;
        if (started_) {
            wake_ = true;
            wake_cv_.notify_one();
            return;
        }
    }
    // No background thread in this process: the change gets an exchange of its own.
    std::thread([this] {
        _name_thread();
        _background_exchange();
    }).detach();
}

void CloudExchange::start() {
    std::lock_guard state(state_mutex_);
    if (started_ || stopping_) return;
    started_ = true;
    next_due_ = Clock::now();  // one exchange at start: what arrived while it was closed
    std::thread([this] {
        _name_thread();
        _loop();
    }).detach();
}

void CloudExchange::stop(std::chrono::milliseconds grace) {
    std::unique_lock state(state_mutex_);
    stopping_ = true;
    wake_cv_.notify_all();
    if (!started_) return;
    finished_cv_.wait_for(state, grace, [&] { return finished_; });
}

CloudExchange::Clock::time_point CloudExchange::next_due() const {
    std::lock_guard state(state_mutex_);
    return next_due_;
}

int CloudExchange::retry_wait_s() const {
    std::lock_guard state(state_mutex_);
    return retry_wait_s_;
}

void CloudExchange::_loop() {
    std::unique_lock state(state_mutex_);
    while (!stopping_) {
        const Clock::time_point due = next_due_;
        wake_cv_.wait_until(state, due,
                            [&] { return stopping_ || wake_ || quick_check_wanted_ || Clock::now() >= next_due_; });
        if (stopping_) break;
        if (quick_check_wanted_) {
            // Not under the exchange's lock: an exchange the user asks for meanwhile need
            // not wait for git.
            quick_check_wanted_ = false;
            state.unlock();
            quick_check_once();
            state.lock();
            if (stopping_) break;
        }
        // An explicit exchange may have moved the time on while this one waited.
        if (!wake_ && Clock::now() < next_due_) continue;
        wake_ = false;
        state.unlock();
        _background_exchange();
        state.lock();
    }
    finished_ = true;
    finished_cv_.notify_all();
}

CloudExchange::Outcome CloudExchange::_background_exchange() {
    return background_once([](db::Connection& conn, bool stage) {
        cloud::ExchangeOptions options;
        options.stage = stage;
        cloud::sync_now(conn, options);
    });
}

CloudExchange::Outcome CloudExchange::background_once(
    const std::function<void(db::Connection&, bool stage)>& exchange) {
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The holder sets the schedule when it is done; look again shortly in case a
        // change came in after it staged.
        _after_attempt(Outcome::busy, 0);
        return Outcome::busy;
    }
    int interval = CLOUD_SYNC_DEFAULT_INTERVAL_S;
    Outcome outcome = Outcome::failed;
    try {
        db::Connection conn = db::connect();
        interval = cloud_sync_interval_s(conn);
        if (!_signed_in(conn)) {
            outcome = Outcome::signed_out;
        } else {
            // Staging reads every entity (some 20 ms on a large study set); an exchange
            // with nothing written since the last one only pulls. A connection that is
            // not the one kept from last time (the file was replaced) stages.
            const int64_t version = _data_version(conn);
            bool stage;
            {
                std::lock_guard state(state_mutex_);
                stage = stage_next_ || !conn.reused() || version != data_version_;
                stage_next_ = false;
            }
            try {
                exchange(conn, stage);
            } catch (...) {
                std::lock_guard state(state_mutex_);
                stage_next_ = stage_next_ || stage;
                throw;
            }
            const int64_t after = _data_version(conn);
            std::lock_guard state(state_mutex_);
            data_version_ = after;
            outcome = Outcome::ran;
        }
    } catch (...) {
        // The exchange has recorded its failure where the account status shows it.
        outcome = Outcome::failed;
    }
    _after_attempt(outcome, interval);
    return outcome;
}

void CloudExchange::_after_attempt(Outcome outcome, int interval_s) {
    std::lock_guard state(state_mutex_);
    const auto now = Clock::now();
    switch (outcome) {
        case Outcome::ran:
            retry_wait_s_ = 0;
            last_attempt_ = now;
            next_due_ = now + std::chrono::seconds(interval_s);
            break;
        case Outcome::failed:
            retry_wait_s_ = retry_wait_s_ ? std::min(retry_wait_s_ * 2, CLOUD_RETRY_MAX_S) : CLOUD_RETRY_FIRST_S;
            last_attempt_ = now;
            next_due_ = now + std::chrono::seconds(retry_wait_s_);
            break;
        case Outcome::signed_out:
            retry_wait_s_ = 0;
            last_attempt_ = now;
            next_due_ = now + std::chrono::seconds(interval_s);
            break;
        case Outcome::busy:
            next_due_ = std::max(next_due_, now + std::chrono::seconds(1));
            break;
    }
}

}  // namespace drillwise::services
