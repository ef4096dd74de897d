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
    bool sync_active = false;  // a practice-site sync runs
};

// The page now. Reads only. Raises DbError on a database failure.
OnboardingPage build_onboarding_page(db::Connection& conn, const OnboardingRequest& request);

// The template context of onboarding.html.
nlohmann::json onboarding_context(const OnboardingPage& page);

// The onboarding stage from the query's `step` and `practice`, whether a practice site is
// connected, and whether the Drillwise account is.
std::string onboarding_stage(const std::string& step, const std::string& practice, bool site_connected,
                             bool account_connected);

}  // namespace drillwise::web
