/*
 * Runs a practice-site sync, connects a site and disconnects one, for NeetCode and LeetCode alike.
 * Both syncs pass through _run, which builds a missing catalog before a LeetCode run, turns either
 * site's summary into one PracticeRun and queues the account upload. connect_site signs in, makes
 * the site the connected one through switch_connected_site and only then calls _run, so a failed
 * first sync leaves the connection standing. The sequences share state through the settings table,
 * where each site's "_connected" flag decides which browser session is ended and which account is
 * restored.
 */
#include "app/services/practice_run.h"

#include <stdexcept>

#include "app/db.h"
#include "app/services/accounts.h"
#include "app/services/catalog_queries.h"
#include "app/services/cloud_exchange.h"
#include "app/services/leetcode_sync.h"
#include "app/services/site_connection.h"
#include "app/services/sync.h"
#include "platform/browser/errors.h"

namespace drillwise::services {

namespace {

PracticeSite _other(PracticeSite site) {
    return site == PracticeSite::neetcode ? PracticeSite::leetcode : PracticeSite::neetcode;
}

// matched_problems keeps its 0 here, since a NeetCode run has no such count.
PracticeRun _from(RunSummary run) {
    PracticeRun out;
    out.summary = run.summary;
    out.errors = std::move(run.errors);
    out.status = std::move(run.status);
    out.stopped = run.stopped;
    return out;
}

// stopped stays false: a stopped LeetCode sync raises SyncCancelled and so never returns a summary
// to convert.
PracticeRun _from(LeetCodeRunSummary run) {
    PracticeRun out;
    out.summary = run.summary;
    out.matched_problems = run.matched_problems;
    out.errors = std::move(run.errors);
    out.status = std::move(run.status);
    return out;
}

// LeetCode is no catalog source: the NeetCode lists define the study plan, so an empty
// catalog is built by a NeetCode sync first. That run may activate the NeetCode account
// and mark NeetCode connected; when LeetCode is the site the user connected, it is made
// the only one again.
void _build_catalog(db::Connection& conn, PracticeProviders& providers, bool leetcode_is_connected,
                    bool ignore_failure) {
    try {
        run_sync(conn, providers.neetcode);
    } catch (const std::exception&) {
        if (!ignore_failure) throw;
        // Without a catalog the LeetCode sync matches nothing; it still runs.
    }
    // Reached after an ignored failure too, because the NeetCode run may have changed the active
    // account before it failed.
    if (!leetcode_is_connected) return;
    const std::string username = db::get_setting(conn, "leetcode_username");
    ensure_active(conn, "leetcode", username.empty() ? std::nullopt : std::optional<std::string>(username));
    clear_site_connection(conn, "neetcode");
    store_site_connection(conn, "leetcode", username);
}

PracticeRun _run(db::Connection& conn, PracticeProviders& providers, PracticeSite site, bool full,
                 bool first_sync_of_connect) {
    PracticeRun run;
    if (site == PracticeSite::neetcode) {
        run = _from(run_sync(conn, providers.neetcode, full));
    } else {
        // The connected flag is read before the NeetCode run can change it. A first sync of a
        // connect passes true and false, so a failed build is raised; a regular sync passes the
        // stored flag and true, so it goes on to LeetCode.
        if (catalog_empty(conn))
            _build_catalog(conn, providers, first_sync_of_connect || db::get_setting(conn, "leetcode_connected") == "1",
                           !first_sync_of_connect);
        run = _from(run_leetcode_sync(conn, providers.leetcode, full));
    }
    // Saved, errors or not: the change goes to the account's other devices.
    cloud_exchange().local_change(conn);
    return run;
}

// The sign-in window of `provider`, then one more headless look when it saw no login.
template <class Provider>
providers::UserProfile _sign_in(Provider& provider) {
    providers::UserProfile profile = provider.connect_interactive(300);
    if (!profile.connected) profile = provider.get_profile();
    return profile;
}

}  // namespace

const char* site_key(PracticeSite site) { return site == PracticeSite::neetcode ? "neetcode" : "leetcode"; }

PracticeRun run_practice_sync(db::Connection& conn, PracticeProviders& providers, PracticeSite site, bool full) {
    return _run(conn, providers, site, full, false);
}

SiteConnectResult connect_site(db::Connection& conn, PracticeProviders& providers, PracticeSite site) {
    SiteConnectResult result;
    providers::UserProfile profile;
    try {
        profile = site == PracticeSite::neetcode ? _sign_in(providers.neetcode) : _sign_in(providers.leetcode);
    } catch (const platform::browser::BrowserError& e) {
        result.outcome = SiteConnectResult::Outcome::browser_failed;
        result.failure = e.what();
        return result;
    }
    if (!profile.connected) {
        result.outcome = SiteConnectResult::Outcome::no_login;
        return result;
    }
    // Outside both try blocks, so a database failure here reaches the caller instead of becoming
    // an outcome.
    switch_connected_site(conn, site, profile.username, &providers);
    try {
        result.run = _run(conn, providers, site, false, true);
        // Caught just below, which turns the first error into the failure text. result.run is
        // already filled by then, and _run has already queued the upload of what was saved.
        if (!result.run.errors.empty()) throw std::runtime_error(result.run.errors.front());
        result.outcome = SiteConnectResult::Outcome::synced;
    } catch (const std::exception& e) {
        result.outcome = SiteConnectResult::Outcome::sync_failed;
        result.failure = e.what();
    }
    return result;
}

void switch_connected_site(db::Connection& conn, PracticeSite site, const std::optional<std::string>& username,
                           PracticeProviders* providers) {
    const char* other = site_key(_other(site));
    // Must come before the flags are cleared, as the other site's flag decides whether it has a
    // session to delete. With null providers only the database side of the switch is done.
    if (providers && db::get_setting(conn, std::string(other) + "_connected") == "1") {
        if (_other(site) == PracticeSite::neetcode)
            providers->neetcode.disconnect();
        else
            providers->leetcode.disconnect();
    }
    clear_site_connection(conn, other);
    ensure_active(conn, site_key(site), username);
    store_site_connection(conn, site_key(site), username);
}

void disconnect_site(db::Connection& conn, PracticeProviders& providers, PracticeSite site) {
    if (site == PracticeSite::neetcode)
        providers.neetcode.disconnect();
    else
        providers.leetcode.disconnect();
    clear_site_connection(conn, site_key(site));
}

}  // namespace drillwise::services
