#include "app/web/practice_sync.h"

#include <httplib.h>

#include <memory>
#include <optional>

#include "app/config.h"
#include "app/db.h"
#include "app/services/accounts.h"
#include "app/services/cloud_auth.h"
#include "app/services/cloud_exchange.h"
#include "app/services/leetcode_sync.h"
#include "app/services/site_connection.h"
#include "app/services/sync.h"
#include "app/services/sync_progress.h"
#include "app/web/onboarding_page.h"
#include "app/web/page_context.h"
#include "app/web/params.h"
#include "app/web/redirect.h"
#include "app/web/render.h"
#include "platform/browser/errors.h"

namespace drillwise::web {

namespace {

using nlohmann::json;
using providers::SyncCancelled;

std::unique_ptr<providers::NeetCodeProvider> g_neetcode;
std::unique_ptr<providers::LeetCodeProvider> g_leetcode;

const char* const ALREADY_RUNNING = "A sync is already running.";
const char* const SETTINGS_ANCHOR = "#practice-account";
const char* const STOPPED_NOTHING_SAVED = "Sync stopped. Nothing was saved.";

std::string _percent(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

void _json(httplib::Response& res, const nlohmann::ordered_json& body) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

// Where a connect ends: back into the onboarding journey, or the Today / Settings page.
void _connected(httplib::Response& res, bool onboarding, const std::string& message) {
    see_other(res, onboarding ? _onboarding_url(message, "", false, true) : with_query("/", "message", message));
}

// A failed connect from the journey goes back to the practice-site step it failed on,
// whatever is connected by then, with the whole text.
void _connect_failed(httplib::Response& res, bool onboarding, const std::string& error) {
    see_other(res, onboarding ? _onboarding_url("", error, false, false, "practice")
                              : with_query("/settings", "error", error) + SETTINGS_ANCHOR);
}

// A connect from the journey that synced ends the journey: Today shows from now on even
// when the site's lists brought no problem.
void _journey_finished(db::Connection& conn, bool onboarding) {
    if (onboarding) db::set_setting(conn, ONBOARDING_STATE, "finished");
}

std::string _upgraded_suffix(const services::SyncSummary& s) {
    if (s.review_states_upgraded <= 0) return "";
    std::string suffix = " ";  // built by appending: GCC 12 warns falsely on "literal" + string
    suffix += std::to_string(s.review_states_upgraded);
    suffix += " review schedules upgraded with real dates.";
    return suffix;
}

// "{problems_seen} problems, {solved_total} solved, {newly_solved} newly solved,
// {submissions_ingested} submission records." and the upgrades, if any.
std::string _saved_counts(const services::SyncSummary& s) {
    return std::to_string(s.problems_seen) + " problems, " + std::to_string(s.solved_total) + " solved, " +
           std::to_string(s.newly_solved) + " newly solved, " + std::to_string(s.submissions_ingested) +
           " submission records." + _upgraded_suffix(s);
}

bool _catalog_empty(db::Connection& conn) { return conn.scalar("SELECT count(*) FROM problems").as_int() == 0; }

// The sign-in window of `provider`, and when it saw no login one more headless look (a
// login completed just as the window closed). The signed-in profile; otherwise the user
// is sent back, with `no_login` (onboarding's or settings' words) when no login was
// seen, or with the browser layer's own words when no browser could be started.
template <class Provider>
std::optional<providers::UserProfile> _sign_in_window(Provider& provider, httplib::Response& res, bool onboarding,
                                                      const char* no_login_onboarding, const char* no_login_settings) {
    providers::UserProfile profile;
    try {
        profile = provider.connect_interactive(300);
        if (!profile.connected) profile = provider.get_profile();
    } catch (const platform::browser::BrowserError& e) {
        _connect_failed(res, onboarding, e.what());
        return std::nullopt;
    }
    if (profile.connected) return profile;
    see_other(res, onboarding ? _onboarding_url("", no_login_onboarding, false, false, "practice")
                              : with_query("/settings", "error", no_login_settings));
    return std::nullopt;
}

// Makes `site` the one connected practice site: the other one's session and flags go,
// and the live data set becomes `site`'s account.
template <class Provider>
void _connect_only(db::Connection& conn, const std::string& site, const std::string& other, Provider& other_provider,
                   const std::optional<std::string>& username) {
    if (db::get_setting(conn, other + "_connected") == "1") {
        other_provider.disconnect();
        services::clear_site_connection(conn, other);
    }
    services::ensure_active(conn, site, username);
    services::store_site_connection(conn, site, username);
}

}  // namespace

// ---- connect ------------------------------------------------------------------------

void neetcode_connect(const httplib::Request& req, httplib::Response& res) {
    const bool onboarding = Params::form(req).text("return_to") == "onboarding";
    auto& neetcode = neetcode_provider();
    const std::optional<providers::UserProfile> profile = _sign_in_window(
        neetcode, res, onboarding,
        "NeetCode login was not detected. Try again and finish signing in in the browser window.",
        "Login was not detected. Try again and sign in in the browser window.");
    if (!profile) return;
    db::Connection conn = db::connect();
    _connect_only(conn, "neetcode", "leetcode", leetcode_provider(), profile->username);
    try {
        auto run = services::run_sync(conn, neetcode);
        if (!run.errors.empty()) throw std::runtime_error(run.errors.front());
        services::cloud_exchange().local_change(conn);
        _journey_finished(conn, onboarding);
        _connected(res, onboarding,
                   "NeetCode connected and synced: " + std::to_string(run.summary.problems_seen) + " problems, " +
                       std::to_string(run.summary.solved_total) + " solved.");
    } catch (const std::exception& e) {
        _connect_failed(res, onboarding,
                        std::string("NeetCode connected, but the first sync could not finish: ") + e.what());
    }
}

void leetcode_connect(const httplib::Request& req, httplib::Response& res) {
    const bool onboarding = Params::form(req).text("return_to") == "onboarding";
    auto& leetcode = leetcode_provider();
    const std::optional<providers::UserProfile> profile = _sign_in_window(
        leetcode, res, onboarding,
        "LeetCode login was not detected. Try again and finish signing in in the browser window.",
        "LeetCode login was not detected. Try again and sign in in the browser window.");
    if (!profile) return;
    db::Connection conn = db::connect();
    _connect_only(conn, "leetcode", "neetcode", neetcode_provider(), profile->username);
    try {
        if (_catalog_empty(conn)) {
            // LeetCode is no catalog source: the NeetCode lists define the study plan.
            // Errors in this run's result are not checked; the LeetCode sync then simply
            // matches what exists.
            services::run_sync(conn, neetcode_provider());
            // That run may have switched the live data set and the flags.
            services::ensure_active(conn, "leetcode", profile->username);
            services::clear_site_connection(conn, "neetcode");
            services::store_site_connection(conn, "leetcode", profile->username);
        }
        auto run = services::run_leetcode_sync(conn, leetcode);
        if (!run.errors.empty()) throw std::runtime_error(run.errors.front());
        services::cloud_exchange().local_change(conn);
        _journey_finished(conn, onboarding);
        _connected(res, onboarding,
                   "LeetCode connected and synced: " + std::to_string(run.matched_problems) + " problems matched, " +
                       std::to_string(run.summary.newly_solved) + " newly solved.");
    } catch (const std::exception& e) {
        _connect_failed(res, onboarding,
                        std::string("LeetCode connected, but the first sync could not finish: ") + e.what());
    }
}

// ---- disconnect ---------------------------------------------------------------------

void neetcode_disconnect(const httplib::Request&, httplib::Response& res) {
    neetcode_provider().disconnect();
    db::Connection conn = db::connect();
    services::clear_site_connection(conn, "neetcode");
    see_other(res, with_query("/settings", "message", "Disconnected. Local browser session removed."));
}

void leetcode_disconnect(const httplib::Request&, httplib::Response& res) {
    leetcode_provider().disconnect();
    db::Connection conn = db::connect();
    services::clear_site_connection(conn, "leetcode");
    see_other(res, with_query("/settings", "message", "LeetCode disconnected. Local browser session removed."));
}

// ---- run, progress, stop ------------------------------------------------------------

void neetcode_run(const httplib::Request& req, httplib::Response& res) {
    const Params form = Params::form(req);
    const bool full = !form.text("full").empty();
    // The full read offered at the end of the journey goes on to Today afterwards.
    const std::string back = form.text("return_to") == "onboarding" ? "/" : "/settings";
    if (services::sync_progress().snapshot().active) return see_other(res, with_query(back, "error", ALREADY_RUNNING));
    db::Connection conn = db::connect();
    services::RunSummary run;
    try {
        run = services::run_sync(conn, neetcode_provider(), full);
    } catch (const SyncCancelled&) {
        return see_other(res, with_query(back, "message", STOPPED_NOTHING_SAVED));
    } catch (const std::exception& e) {
        return see_other(res, with_query(back, "error", e.what()));
    }
    if (run.stopped) {
        // What was read before the stop is saved; failures before it are still shown.
        services::cloud_exchange().local_change(conn);
        std::string location =
            with_query(back, "message", "Sync stopped. Kept what was read: " + _saved_counts(run.summary));
        if (!run.errors.empty()) location = with_query(location, "error", run.errors.front());
        return see_other(res, location);
    }
    if (!run.errors.empty()) return see_other(res, with_query(back, "error", run.errors.front()));
    services::cloud_exchange().local_change(conn);
    see_other(res, with_query(back, "message", "Synced " + _saved_counts(run.summary)));
}

void leetcode_run(const httplib::Request& req, httplib::Response& res) {
    const bool full = !Params::form(req).text("full").empty();
    if (services::sync_progress().snapshot().active)
        return see_other(res, with_query("/settings", "error", ALREADY_RUNNING));
    db::Connection conn = db::connect();
    if (_catalog_empty(conn)) {
        try {
            services::run_sync(conn, neetcode_provider());
        } catch (const std::exception&) {
            // Without a catalog the LeetCode sync matches nothing; it still runs.
        }
    }
    services::LeetCodeRunSummary run;
    try {
        run = services::run_leetcode_sync(conn, leetcode_provider(), full);
    } catch (const SyncCancelled&) {
        return see_other(res, with_query("/settings", "message", STOPPED_NOTHING_SAVED));
    } catch (const std::exception& e) {
        return see_other(res, with_query("/settings", "error", e.what()));
    }
    if (!run.errors.empty()) return see_other(res, with_query("/settings", "error", run.errors.front()));
    services::cloud_exchange().local_change(conn);
    const auto& s = run.summary;
    see_other(res, with_query("/settings", "message",
                              "LeetCode: " + std::to_string(run.matched_problems) + " problems matched, " +
                                  std::to_string(s.newly_solved) + " newly solved, " +
                                  std::to_string(s.submissions_ingested) + " submission records." +
                                  _upgraded_suffix(s)));
}

void sync_progress_answer(const httplib::Request&, httplib::Response& res) {
    _json(res, services::sync_progress().snapshot().to_json());
}

void sync_cancel(const httplib::Request&, httplib::Response& res) {
    nlohmann::ordered_json body;
    body["cancelling"] = services::sync_progress().request_cancel();
    _json(res, body);
}

void sync_old_address(const httplib::Request& req, httplib::Response& res) {
    auto query = Params::query(req);
    const std::string message = query.text("message"), error = query.text("error");
    std::string location = "/settings";
    if (!message.empty())
        location = with_query(location, "message", message);
    else if (!error.empty())
        location = with_query(location, "error", error);
    res.status = 308;
    res.set_header("Location", location);
}

// ---- onboarding ---------------------------------------------------------------------

void onboarding_page(const httplib::Request& req, httplib::Response& res) {
    auto query = Params::query(req);
    OnboardingRequest request;
    request.step = query.text("step");
    request.account = query.text("account");
    request.practice = query.text("practice");
    request.message = query.text("message");
    request.error = query.text("error");
    db::Connection conn = open_page_connection();
    render(req, res, "onboarding.html", onboarding_context(build_onboarding_page(conn, request)), conn);
}

void onboarding_skip(const httplib::Request& req, httplib::Response& res) {
    const bool account_only = Params::form(req).text("what") == "account";
    db::Connection conn = db::connect();
    if (account_only) {
        db::set_setting(conn, ONBOARDING_ACCOUNT, "skipped");
        return see_other(res, "/onboarding?step=practice");
    }
    db::set_setting(conn, ONBOARDING_STATE, "skipped");
    see_other(res, "/");
}

void init_practice_providers(const providers::NeetCodeWaits& neetcode_waits,
                             const providers::LeetCodeWaits& leetcode_waits) {
    const auto& cfg = config::config();
    g_neetcode = std::make_unique<providers::NeetCodeProvider>(cfg.BROWSER_PROFILE_DIR, cfg.DISCOVERY_DIR, neetcode_waits);
    g_leetcode = std::make_unique<providers::LeetCodeProvider>(cfg.LEETCODE_PROFILE_DIR, leetcode_waits);
}

providers::NeetCodeProvider& neetcode_provider() {
    if (!g_neetcode) throw std::logic_error("the practice-site providers were not made");
    return *g_neetcode;
}

providers::LeetCodeProvider& leetcode_provider() {
    if (!g_leetcode) throw std::logic_error("the practice-site providers were not made");
    return *g_leetcode;
}

std::string _onboarding_url(const std::string& message, const std::string& error, bool account, bool practice,
                            const std::string& step) {
    std::vector<std::string> parts;
    if (!message.empty()) parts.push_back("message=" + _percent(message));
    if (!error.empty()) parts.push_back("error=" + _percent(error));
    if (account) parts.push_back("account=connected");
    if (practice) parts.push_back("practice=connected");
    if (!step.empty()) parts.push_back("step=" + _percent(step));
    std::string url = "/onboarding";
    for (size_t i = 0; i < parts.size(); ++i) url += (i ? "&" : "?") + parts[i];
    return url;
}

}  // namespace drillwise::web
