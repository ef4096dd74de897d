/*
 * Runs one LeetCode sync: fetches the account's data, maps it onto the local problem catalog,
 * saves what matched and logs the outcome. The log entry is opened before the fetch, so a failure
 * in either the fetch or the save closes that same entry and is then rethrown. A user's stop
 * cancels the run only during the fetch; once data is in hand, pending stops are cleared and the
 * save goes on. Site slugs are translated to local ones before anything reaches apply_sync_result.
 */
#include "app/services/leetcode_sync.h"

#include <map>

#include "app/clock.h"
#include "app/db.h"
#include "app/providers/site_reach.h"
#include "app/services/accounts.h"
#include "app/services/site_connection.h"
#include "app/services/sync_log.h"
#include "app/services/sync_progress.h"
#include "platform/json_text.h"

namespace drillwise::services {

namespace {

using providers::SyncCancelled;

// A phase report once the fetch has returned: a stop request that arrives now comes too
// late and must not abort the save.
void _late_phase(const std::string& phase) {
    try {
        sync_progress().update(phase);
    } catch (const SyncCancelled&) {
        // Cleared so that the next phase report does not throw for the same request.
        sync_progress().clear_cancel();
    }
}

// The paging bound of a regular sync: the newest stored LeetCode submission.
std::optional<DateTime> _paging_bound(db::Connection& conn) {
    // With no LeetCode rows max() gives NULL, which is not text, so the first sync has no lower
    // bound.
    auto v = conn.scalar("SELECT max(submitted_at) FROM submissions WHERE source = 'leetcode'");
    if (!v.is_text()) return std::nullopt;
    return parse_iso(v.as_text());
}

struct _CatalogRow {
    std::string slug, title;
    std::optional<std::string> difficulty, category, url;
};

}  // namespace

// The summary's own keys come first and these three follow, as ordered_json keeps insertion order.
nlohmann::ordered_json LeetCodeRunSummary::to_json() const {
    nlohmann::ordered_json out = summary.to_json();
    out["matched_problems"] = matched_problems;
    out["errors"] = errors;
    out["status"] = status;
    return out;
}

LeetCodeRunSummary run_leetcode_sync(db::Connection& conn, providers::LeetCodeProvider& provider, bool full) {
    SyncProgressSession session("LeetCode sync");
    auto settings = db::get_all_settings(conn);
    const std::string started_at = db::utcnow_iso();
    const int64_t log_id = open_sync_log(conn, started_at);

    providers::LeetCodeData data;
    try {
        providers::FetchOptions options;
        // Any value other than "1" keeps the browser hidden.
        options.headless = settings["show_browser_during_sync"] != "1";
        options.max_submission_pages = full ? FULL_LEETCODE_PAGES : providers::DEFAULT_MAX_SUBMISSION_PAGES;
        // A full sync leaves stop_before unset, so submissions older than the newest stored one
        // are asked for again.
        if (!full) options.stop_before = _paging_bound(conn);
        options.progress = sync_progress().callback();
        options.stop_requested = sync_progress().stop_check();
        data = provider.fetch(options);
    } catch (const SyncCancelled&) {
        // A stop is logged as "cancelled", apart from the errors below, and still rethrown so the
        // caller learns that nothing was saved.
        fail_sync_log(conn, log_id, "cancelled", "Stopped by user.");
        throw;
    } catch (const providers::SiteUnreachable& e) {
        fail_sync_log(conn, log_id, "error", e.what());  // it names LeetCode already
        throw;
    } catch (const std::exception& e) {
        fail_sync_log(conn, log_id, "error", std::string("LeetCode: ") + e.what());
        throw;
    }
    // A stop that came in while the fetch was returning is dropped here, before the save begins.
    sync_progress().clear_cancel();

    try {
        _late_phase("Matching problems onto your study list\u2026");
        // Each row is copied into both maps, so a problem can be found by title or by slug after
        // the query has ended. ORDER BY id settles title clashes the same way on each run: the
        // highest id wins.
        std::map<std::string, _CatalogRow> by_title, by_slug;
        for (const auto& r : conn.query("SELECT id, slug, title, difficulty, category, url FROM problems ORDER BY id")) {
            _CatalogRow row{r["slug"].as_text(), r["title"].text_or_empty(), r["difficulty"].opt_text(),
                            r["category"].opt_text(), r["url"].opt_text()};
            by_title[providers::_norm_title(row.title)] = row;  // a later title that normalises alike wins
            by_slug[row.slug] = row;
        }

        providers::SyncResult result;
        result.profile = data.profile;
        std::map<std::string, std::string> matched;  // LeetCode slug -> local slug
        for (const auto& p : data.problems) {
            const _CatalogRow* local = nullptr;
            // The title goes first because the two slugs may differ: "Contains Duplicate" can be
            // "contains-duplicate" on LeetCode and "duplicate-integer" locally. The slug is the
            // fallback. `local` points into a map that no longer changes, so it stays valid.
            if (auto t = by_title.find(providers::_norm_title(p.title)); t != by_title.end())
                local = &t->second;
            else if (auto s = by_slug.find(p.slug); s != by_slug.end())
                local = &s->second;
            if (!local) continue;  // outside the study plan
            // Recorded before the solved test, so attempts at a problem not yet solved are still
            // translated below, and the problem counts in matched_problems.
            matched[p.slug] = local->slug;
            if (!p.solved) continue;
            providers::RemoteProblem rp;
            // The slug, title and other details are the catalog's, not LeetCode's, so the saved
            // record refers to the local problem.
            rp.slug = local->slug;
            rp.title = local->title;
            rp.difficulty = local->difficulty;
            rp.category = local->category;
            rp.url = local->url;
            rp.solved = true;
            rp.solved_source = providers::SOURCE_LEETCODE_API;
            result.problems.push_back(std::move(rp));
        }
        for (const auto& sub : data.submissions) {
            auto m = matched.find(sub.problem_slug);
            // Submissions to problems outside the catalog are dropped here.
            if (m == matched.end()) continue;
            providers::RemoteSubmission copy = sub;
            copy.problem_slug = m->second;
            copy.source = providers::SOURCE_LEETCODE;
            result.submissions.push_back(std::move(copy));
        }
        result.errors = data.errors;

        if (data.profile.connected) ensure_active(conn, "leetcode", data.profile.username);

        // Looks for an earlier successful or partial run by searching the logged summary as text.
        // The search includes the blank after the colon, so it depends on the spacing that
        // dumps_spaced writes below. This run's own entry is excluded by id.
        const bool first_leetcode_sync =
            conn.scalar("SELECT count(*) FROM sync_log WHERE id != ? AND status IN ('ok', 'partial') "
                        "AND instr(summary, '\"source\": \"leetcode\"') > 0",
                        {log_id})
                .as_int() == 0;

        _late_phase("Saving results\u2026");
        LeetCodeRunSummary run;
        run.summary = apply_sync_result(conn, result);
        run.matched_problems = static_cast<int64_t>(matched.size());
        // On a first sync, old solves would all show up as newly solved, so those events are
        // marked resolved. Only events detected since started_at are touched; earlier ones stay
        // pending.
        if (first_leetcode_sync)
            conn.execute(
                "UPDATE pending_events SET resolved = 1 WHERE resolved = 0 AND kind = 'newly_solved' AND detected_at >= ?",
                {started_at});

        // No errors gives "ok", errors with some problems "partial", and errors with no problems
        // "error". Even that last case is saved, committed and returned rather than thrown.
        run.status = data.errors.empty() ? "ok" : (data.problems.empty() ? "error" : "partial");
        nlohmann::ordered_json logged;
        logged["source"] = "leetcode";
        // Held in a named variable because items() only refers to the JSON; a temporary could be
        // gone before the loop ran.
        const nlohmann::ordered_json summary_json = run.summary.to_json();
        for (const auto& [key, value] : summary_json.items()) logged[key] = value;
        logged["matched_problems"] = run.matched_problems;
        close_sync_log(conn, log_id, run.status, json_text::dumps_spaced(logged), data.errors);
        record_site_profile(conn, "leetcode", data.profile);
        conn.commit();
        // Moved only now, since the status and the log entry above still read data.errors.
        run.errors = std::move(data.errors);
        return run;
    } catch (const std::exception& e) {
        fail_sync_log(conn, log_id, "error", std::string("LeetCode: ") + e.what());
        throw;
    }
}

}  // namespace drillwise::services
