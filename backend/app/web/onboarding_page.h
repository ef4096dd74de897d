// The onboarding journey (/onboarding): the Drillwise account, then a practice site with
// its first sync, then the way into Today. Which step shows follows from the address and
// from what is connected already.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/services/cloud_auth.h"
#include "app/web/history_read.h"
#include "platform/sqlite.h"

namespace drillwise::web {

// What the address asks of the page.
struct OnboardingRequest {
    std::string step;      // "account", "practice" or "ready"; "" to follow what is connected
    std::string account;   // "connected" right after the account was connected
    std::string practice;  // "connected" right after a practice site was connected
    std::string message;
    std::string error;
};

// The newest practice-site sync, as the journey reports it.
struct LatestPracticeSync {
    std::string status;
    std::optional<std::string> finished_at;  // its start while it has not finished
    std::optional<int64_t> problems_seen;    // from its summary
    std::optional<int64_t> solved_total;
};

struct OnboardingPage {
    OnboardingRequest request;
    std::string stage;                   // onboarding_stage
    std::optional<std::string> source;   // the connected practice site
    std::string source_username;         // its username; "" without one
    std::optional<LatestPracticeSync> practice_sync;
    services::AccountStatus account;
    bool account_skipped = false;  // the user chose "this device only" at the account step
    bool sync_active = false;      // a practice-site sync runs
    HistoryRead history;           // cards on estimated dates, offered a full read at the end
};

// The local settings that remember the journey: ONBOARDING_STATE is "finished" once a
// connect from the journey succeeded and "skipped" when the user left it; ONBOARDING_ACCOUNT
// is "skipped" once the account step was passed without an account. Neither travels to
// other devices: each install meets the journey once.
inline constexpr const char* ONBOARDING_STATE = "onboarding_state";
inline constexpr const char* ONBOARDING_ACCOUNT = "onboarding_account";

// True while the install has no problem at all and the journey was neither finished nor
// skipped: Today then sends the user into the journey instead of showing empty cards.
// Raises DbError on a database failure.
bool onboarding_pending(db::Connection& conn);

// The page now. Reads only. Raises DbError on a database failure.
OnboardingPage build_onboarding_page(db::Connection& conn, const OnboardingRequest& request);

// The template context of onboarding.html.
nlohmann::json onboarding_context(const OnboardingPage& page);

// The onboarding stage from the query's `step` and `practice`, whether a practice site is
// connected, whether the Drillwise account is, and whether its step was skipped (which
// counts as done, so the journey resumes at the practice site).
std::string onboarding_stage(const std::string& step, const std::string& practice, bool site_connected,
                             bool account_connected, bool account_skipped = false);

}  // namespace drillwise::web
