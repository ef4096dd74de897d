// The practice-site sequences the endpoints start, each written once: connecting a site
// (the sign-in window, making it the one connected site, the first sync) and running a
// sync of a site (the catalog LeetCode needs built first, the run, the account upload
// queued after it). The runs they call keep the sync log (sync_log.h) and record the
// sign-in they found (site_connection.h); these sequences queue the upload
// (cloud_exchange.h), so an endpoint parses, calls one of them and answers.
//
// Each runs on the caller's thread and connection for as long as the browser and the
// site take (a sign-in window waits up to 300 s). They hold no lock of their own: the
// endpoints refuse a second run while the progress record is active, and the NeetCode
// provider keeps its browser sessions apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/providers/leetcode.h"
#include "app/providers/neetcode.h"
#include "app/services/sync_apply.h"
#include "platform/sqlite.h"

namespace drillwise::services {

enum class PracticeSite { neetcode, leetcode };

// "neetcode" or "leetcode", as the settings and the account keys name the site.
const char* site_key(PracticeSite site);

// The two process-wide providers (the web layer makes them once).
struct PracticeProviders {
    providers::NeetCodeProvider& neetcode;
    providers::LeetCodeProvider& leetcode;
};

// What a sync of either site returns.
struct PracticeRun {
    SyncSummary summary;
    int64_t matched_problems = 0;  // LeetCode: its problems found in the catalog, solved or not
    std::vector<std::string> errors;
    std::string status;    // as logged: "ok", "partial" or "error"
    bool stopped = false;  // NeetCode: the user's stop ended the reading; what was read is saved
};

// Runs a sync of `site` (`full`: the whole submission history). A LeetCode sync on an
// empty catalog first runs a NeetCode sync to build it, ignoring its failure (LeetCode
// then matches nothing); when LeetCode was the connected site it stays the only one,
// whatever that NeetCode run found. Once the run has saved its result (errors in the
// result included: it is saved all the same) an account upload is queued.
//
// Raises providers::SyncCancelled when the user's stop aborted the run before anything
// was saved, and any other failure of the run; the run has logged either already.
PracticeRun run_practice_sync(db::Connection& conn, PracticeProviders& providers, PracticeSite site, bool full = false);

// How a connect ended.
struct SiteConnectResult {
    enum class Outcome {
        synced,          // signed in, now the one connected site, first sync done
        no_login,        // the window closed or timed out without a sign-in; nothing changed
        browser_failed,  // no browser could be started; nothing changed
        sync_failed,     // signed in and connected, but the first sync failed or found errors
    };
    Outcome outcome = Outcome::no_login;
    std::string failure;  // browser_failed, sync_failed: what went wrong, in words
    PracticeRun run;      // synced: the first sync
};

// Connects `site`: opens its sign-in window (up to 300 s; then one headless look, for a
// sign-in completed just as the window closed). When signed in, makes `site` the one
// connected site (switch_connected_site, ending the other site's browser session), then
// runs its first sync through run_practice_sync. A LeetCode connect on an empty catalog
// builds the catalog with a NeetCode sync first, whose failure fails the connect. The
// first error of the sync's result counts as a failure (sync_failed); the site stays
// connected then. Never raises for the browser, the site or the sync; a database
// failure before the sync is raised.
SiteConnectResult connect_site(db::Connection& conn, PracticeProviders& providers, PracticeSite site);

// Makes `site` the one connected site for `username`: the other site's flags are cleared
// (and, when `providers` is given, its browser session deleted), `site`'s account data
// becomes the live data set (ensure_active) and `site` is marked connected. Commits.
void switch_connected_site(db::Connection& conn, PracticeSite site, const std::optional<std::string>& username,
                           PracticeProviders* providers);

// Disconnects `site`: its browser session is deleted and its flags cleared. The study
// data stays live until another account is activated. Commits.
void disconnect_site(db::Connection& conn, PracticeProviders& providers, PracticeSite site);

}  // namespace drillwise::services
