/*
 * Connects, syncs and disconnects the two practice sites and serves the first-run journey. Most
 * form handlers follow one path: read the form, open a database connection, call a service with
 * both providers, then redirect with the outcome as text in the address. The two providers are
 * process-wide objects that init_practice_providers must create before any handler needs them.
 * Progress and cancelling go through the shared services::sync_progress() object, so one request
 * can watch or stop a sync that another request is running.
 */
#include "app/web/practice_sync.h"

#include <httplib.h>

#include <memory>
#include <optional>

#include "app/config.h"
#include "app/db.h"
#include "app/services/practice_run.h"
#include "app/services/sync_progress.h"
#include "app/web/onboarding_page.h"
#include "app/web/page_context.h"
#include "app/web/params.h"
#include "app/web/redirect.h"
#include "app/web/render.h"

namespace drillwise::web {

namespace {

using nlohmann::json;
using providers::SyncCancelled;

// Both stay null until init_practice_providers runs. The accessors hand out references to these
// objects, so making them anew leaves earlier references dangling.
std::unique_ptr<providers::NeetCodeProvider> g_neetcode;
std::unique_ptr<providers::LeetCodeProvider> g_leetcode;

const char* const ALREADY_RUNNING = "A sync is already running.";
// Appended after with_query has built the address, because a fragment has to follow the query; put
// before it, the parameters would become part of the fragment.
const char* const SETTINGS_ANCHOR = "#practice-account";
const char* const STOPPED_NOTHING_SAVED = "Sync stopped. Nothing was saved.";

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "é" gives "%C3%A9"
// and a space gives "%20".
std::string _percent(const std::string& text) {
    std::string out;
    // The unsigned type matters twice: isalnum is undefined for negative values, and a signed byte
    // above 7F would print as more than two hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for "%", two hex digits and the closing NUL.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

void _json(httplib::Response& res, const nlohmann::ordered_json& body) {
    // These answers describe a moment of a running sync, so a stored copy would show stale
    // progress to the page that polls.
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

// Where a connect ends: back into the onboarding journey, or the Today / Settings page.
void _connected(httplib::Response& res, bool onboarding, const std::string& message) {
    // In the journey the last argument sets practice=connected in the address, next to the
    // message.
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
    // Written for a connect that started in the journey; one from the settings page leaves the
    // stored state alone.
    if (onboarding) db::set_setting(conn, ONBOARDING_STATE, "finished");
}

std::string _upgraded_suffix(const services::SyncSummary& s) {
    // With no upgrades the sentence disappears altogether. Otherwise it starts with a space so it
    // can follow a full stop: 3 gives " 3 review schedules upgraded with real dates."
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

// Asks for both providers even when one site is acted on, so it throws std::logic_error if
// init_practice_providers has not run.
services::PracticeProviders _providers() { return {neetcode_provider(), leetcode_provider()}; }

// The words of a connect that differ by site: its name, and what onboarding and the
// settings page say when no login was seen.
struct ConnectWords {
    const char* site;  // "NeetCode" or "LeetCode"
    const char* no_login_onboarding;
    const char* no_login_settings;
};

// Answers a connect by how it ended; `synced_message` for a connect whose first sync ran.
void _answer_connect(db::Connection& conn, httplib::Response& res, bool onboarding,
                     const services::SiteConnectResult& result,
                     const ConnectWords& words, const std::string& synced_message) {
    using Outcome = services::SiteConnectResult::Outcome;
    // Each outcome sends exactly one redirect. An outcome added to the enum needs its own case
    // here, since nothing after the switch would answer the request.
    switch (result.outcome) {
        // The one outcome that finishes the journey. After the others the stored state is
        // unchanged, so the user can try the step again.
        case Outcome::synced:
            _journey_finished(conn, onboarding);
            return _connected(res, onboarding, synced_message);
        case Outcome::no_login:
            return see_other(res, onboarding ? _onboarding_url("", words.no_login_onboarding, false, false, "practice")
                                             : with_query("/settings", "error", words.no_login_settings));
        case Outcome::browser_failed:
            return _connect_failed(res, onboarding, result.failure);
        // The login worked and the sync did not, so the text says the site is connected before
        // giving the reason.
        case Outcome::sync_failed:
            return _connect_failed(res, onboarding,
                                   std::string(words.site) + " connected, but the first sync could not finish: " +
                                       result.failure);
    }
}

}  // namespace

// ---- connect ------------------------------------------------------------------------

void neetcode_connect(const httplib::Request& req, httplib::Response& res) {
    // The form is read before the database is opened or a browser window is started, so a badly
    // encoded field is refused with nothing done.
    const bool onboarding = Params::form(req).text("return_to") == "onboarding";
    db::Connection conn = db::connect();
    auto providers = _providers();
    const auto result = services::connect_site(conn, providers, services::PracticeSite::neetcode);
    // A reference into result, which lives to the end of the handler. The success text below is
    // built from it whatever the outcome, but _answer_connect uses that text for a synced connect
    // alone.
    const auto& s = result.run.summary;
    _answer_connect(conn, res, onboarding, result,
                    {"NeetCode", "NeetCode login was not detected. Try again and finish signing in in the browser window.",
                     "Login was not detected. Try again and sign in in the browser window."},
                    "NeetCode connected and synced: " + std::to_string(s.problems_seen) + " problems, " +
                        std::to_string(s.solved_total) + " solved.");
}

void leetcode_connect(const httplib::Request& req, httplib::Response& res) {
    const bool onboarding = Params::form(req).text("return_to") == "onboarding";
    db::Connection conn = db::connect();
    auto providers = _providers();
    const auto result = services::connect_site(conn, providers, services::PracticeSite::leetcode);
    // The success text counts matched problems and newly solved ones, where the NeetCode handler
    // reports problems seen and the solved total.
    _answer_connect(conn, res, onboarding, result,
                    {"LeetCode", "LeetCode login was not detected. Try again and finish signing in in the browser window.",
                     "LeetCode login was not detected. Try again and sign in in the browser window."},
                    "LeetCode connected and synced: " + std::to_string(result.run.matched_problems) +
                        " problems matched, " + std::to_string(result.run.summary.newly_solved) + " newly solved.");
}

// ---- disconnect ---------------------------------------------------------------------

void neetcode_disconnect(const httplib::Request&, httplib::Response& res) {
    db::Connection conn = db::connect();
    auto providers = _providers();
    // Nothing is caught here, so an exception from the service leaves the handler and the success
    // message is not sent.
    services::disconnect_site(conn, providers, services::PracticeSite::neetcode);
    see_other(res, with_query("/settings", "message", "Disconnected. Local browser session removed."));
}

void leetcode_disconnect(const httplib::Request&, httplib::Response& res) {
    db::Connection conn = db::connect();
    auto providers = _providers();
    services::disconnect_site(conn, providers, services::PracticeSite::leetcode);
    see_other(res, with_query("/settings", "message", "LeetCode disconnected. Local browser session removed."));
}

// ---- run, progress, stop ------------------------------------------------------------

void neetcode_run(const httplib::Request& req, httplib::Response& res) {
    const Params form = Params::form(req);
    // Any non-empty text asks for the full read, so "full=0" counts as yes just as "full=1" does.
    const bool full = !form.text("full").empty();
    // The full read offered at the end of the journey goes on to Today afterwards.
    const std::string back = form.text("return_to") == "onboarding" ? "/" : "/settings";
    // Checked before the database and providers are touched, so a second click gets its answer at
    // once while the first request is still working.
    if (services::sync_progress().snapshot().active) return see_other(res, with_query(back, "error", ALREADY_RUNNING));
    db::Connection conn = db::connect();
    auto providers = _providers();
    // Declared outside the try block because the summary and errors are read after it.
    services::PracticeRun run;
    try {
        run = services::run_practice_sync(conn, providers, services::PracticeSite::neetcode, full);
    } catch (const SyncCancelled&) {
        // A stop that arrives as an exception means nothing was saved. Its handler stands ahead of
        // the general one so that a stop is shown as a message, not as an error.
        return see_other(res, with_query(back, "message", STOPPED_NOTHING_SAVED));
    } catch (const std::exception& e) {
        return see_other(res, with_query(back, "error", e.what()));
    }
    // The other way a stop shows up: the run returned normally with partial results, so the counts
    // are reported. This is tested before the plain error case, which would otherwise hide what
    // was kept.
    if (run.stopped) {
        // What was read before the stop is saved; failures before it are still shown.
        std::string location =
            with_query(back, "message", "Sync stopped. Kept what was read: " + _saved_counts(run.summary));
        // The address already carries the message, and the error joins it as a second parameter,
        // so the page can show both. Just the first error is passed on.
        if (!run.errors.empty()) location = with_query(location, "error", run.errors.front());
        return see_other(res, location);
    }
    // A run that was not stopped but has errors shows the first of them and leaves out the counts.
    if (!run.errors.empty()) return see_other(res, with_query(back, "error", run.errors.front()));
    see_other(res, with_query(back, "message", "Synced " + _saved_counts(run.summary)));
}

void leetcode_run(const httplib::Request& req, httplib::Response& res) {
    // Unlike neetcode_run this reads no return_to, so every answer goes back to the settings page.
    const bool full = !Params::form(req).text("full").empty();
    if (services::sync_progress().snapshot().active)
        return see_other(res, with_query("/settings", "error", ALREADY_RUNNING));
    db::Connection conn = db::connect();
    auto providers = _providers();
    services::PracticeRun run;
    try {
        run = services::run_practice_sync(conn, providers, services::PracticeSite::leetcode, full);
    } catch (const SyncCancelled&) {
        return see_other(res, with_query("/settings", "message", STOPPED_NOTHING_SAVED));
    } catch (const std::exception& e) {
        return see_other(res, with_query("/settings", "error", e.what()));
    }
    // Errors collected during the run take precedence over the counts, as in the NeetCode handler.
    if (!run.errors.empty()) return see_other(res, with_query("/settings", "error", run.errors.front()));
    const auto& s = run.summary;
    see_other(res, with_query("/settings", "message",
                              "LeetCode: " + std::to_string(run.matched_problems) + " problems matched, " +
                                  std::to_string(s.newly_solved) + " newly solved, " +
                                  std::to_string(s.submissions_ingested) + " submission records." +
                                  _upgraded_suffix(s)));
}

void sync_progress_answer(const httplib::Request&, httplib::Response& res) {
    // Needs neither database nor providers: it copies the shared progress into JSON and leaves the
    // running sync alone.
    _json(res, services::sync_progress().snapshot().to_json());
}

void sync_cancel(const httplib::Request&, httplib::Response& res) {
    nlohmann::ordered_json body;
    // This passes on what request_cancel returned and does not wait for the sync to end. The
    // request that runs the sync sends its own redirect when it finishes.
    body["cancelling"] = services::sync_progress().request_cancel();
    _json(res, body);
}

void sync_old_address(const httplib::Request& req, httplib::Response& res) {
    auto query = Params::query(req);
    const std::string message = query.text("message"), error = query.text("error");
    std::string location = "/settings";
    // At most one text is carried over, and the message wins when both are present. Other
    // parameters of the old address are dropped.
    if (!message.empty())
        location = with_query(location, "message", message);
    else if (!error.empty())
        location = with_query(location, "error", error);
    // Set by hand because see_other answers 303. A 308 is permanent and keeps the request method.
    res.status = 308;
    res.set_header("Location", location);
}

// ---- onboarding ---------------------------------------------------------------------

void onboarding_page(const httplib::Request& req, httplib::Response& res) {
    auto query = Params::query(req);
    // Absent parameters arrive as empty strings, so build_onboarding_page sees no difference
    // between a missing and an empty one.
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
    // Needs the exact text "account". A missing or different value takes the other branch and
    // leaves the whole journey.
    const bool account_only = Params::form(req).text("what") == "account";
    db::Connection conn = db::connect();
    if (account_only) {
        // Two separate settings are involved: this one records the account step and leaves
        // ONBOARDING_STATE untouched, so the journey goes on to the practice step.
        db::set_setting(conn, ONBOARDING_ACCOUNT, "skipped");
        return see_other(res, "/onboarding?step=practice");
    }
    // The same setting that _journey_finished writes as "finished", so the later of the two
    // replaces the earlier.
    db::set_setting(conn, ONBOARDING_STATE, "skipped");
    see_other(res, "/");
}

void init_practice_providers(const providers::NeetCodeWaits& neetcode_waits,
                             const providers::LeetCodeWaits& leetcode_waits) {
    const auto& cfg = config::config();
    // Each site has its own browser profile folder. On a repeated call the new object is fully
    // built before the old one is destroyed, so a constructor that throws leaves the old provider
    // in place.
    g_neetcode = std::make_unique<providers::NeetCodeProvider>(cfg.BROWSER_PROFILE_DIR, cfg.DISCOVERY_DIR, neetcode_waits);
    g_leetcode = std::make_unique<providers::LeetCodeProvider>(cfg.LEETCODE_PROFILE_DIR, leetcode_waits);
}

providers::NeetCodeProvider& neetcode_provider() {
    // A handler reached before init_practice_providers gets a clear exception instead of
    // dereferencing a null pointer.
    if (!g_neetcode) throw std::logic_error("the practice-site providers were not made");
    return *g_neetcode;
}

providers::LeetCodeProvider& leetcode_provider() {
    if (!g_leetcode) throw std::logic_error("the practice-site providers were not made");
    return *g_leetcode;
}

std::string _onboarding_url(const std::string& message, const std::string& error, bool account, bool practice,
                            const std::string& step) {
    // The parts are collected first so that the separators do not depend on which are present. An
    // error "No login" with step "practice" gives "/onboarding?error=No%20login&step=practice".
    std::vector<std::string> parts;
    if (!message.empty()) parts.push_back("message=" + _percent(message));
    if (!error.empty()) parts.push_back("error=" + _percent(error));
    if (account) parts.push_back("account=connected");
    if (practice) parts.push_back("practice=connected");
    if (!step.empty()) parts.push_back("step=" + _percent(step));
    std::string url = "/onboarding";
    // Index 0 gets "?" and later ones "&"; with no parts the loop does not run and the bare path
    // is returned.
    for (size_t i = 0; i < parts.size(); ++i) url += (i ? "&" : "?") + parts[i];
    return url;
}

}  // namespace drillwise::web
