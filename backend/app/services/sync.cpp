#include "app/services/sync.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/clock.h"
#include "app/db.h"
#include "app/numbers.h"
#include "app/services/accounts.h"
#include "app/services/cloud_exchange.h"
#include "app/services/github_submissions.h"
#include "app/services/site_connection.h"
#include "app/services/sync_log.h"
#include "app/services/sync_progress.h"
#include "platform/json_text.h"

namespace drillwise::services {

namespace {

using providers::SyncCancelled;
using providers::SyncResult;

const char* const READING_GITHUB = "Reading your GitHub sync repo\u2026";
const char* const SAVING_RESULTS = "Saving results\u2026";

std::string _status_of(const SyncResult& result) {
    if (result.errors.empty()) return "ok";
    return result.problems.empty() ? "error" : "partial";
}

// A phase report once the provider has returned: a stop request that arrives now comes
// too late and must not abort the save.
void _late_phase(const std::string& phase) {
    try {
        sync_progress().update(phase);
    } catch (const SyncCancelled&) {
        sync_progress().clear_cancel();
    }
}

// Problems whose Submissions tab the provider reads: solved ones (every one with a
// progress row on a full import) whose history is missing or stale, or that have no
// solve date yet. Those never read or read too long ago come first (a history a run
// could not read keeps its old stamp, so the next run reads it before the rest), then
// undated ones, then the longest unread, then in list order.
std::vector<std::string> _backfill_candidates(db::Connection& conn, bool full, int64_t limit) {
    DateTime stale = now_utc();
    stale.wall_us -= HISTORY_REFRESH_DAYS * US_PER_DAY;
    std::vector<std::string> slugs;
    for (const auto& row :
         conn.query("SELECT p.slug FROM progress pr JOIN problems p ON p.id = pr.problem_id "
                    "WHERE (pr.solved_status = 1 OR ?1 = 1) "
                    "AND (?1 = 1 OR pr.first_success_at IS NULL OR pr.history_synced_at IS NULL "
                    "OR pr.history_synced_at < ?2) "
                    "ORDER BY COALESCE(pr.history_synced_at >= ?2, 0), pr.first_success_at IS NOT NULL, "
                    "COALESCE(pr.history_synced_at, ''), p.list_positions, p.id "
                    "LIMIT ?3",
                    {full ? 1 : 0, to_iso(stale), limit}))
        slugs.push_back(row[0].as_text());
    return slugs;
}

// On a full import, drops the problems whose whole history the GitHub repository holds
// (a dated record and no undated bulk-export one).
void _skip_covered(std::vector<std::string>& candidates, GitHubHistory& github) {
    std::set<std::string> dated, undated;
    for (const auto& sub : github.submissions)
        (sub.submitted_at ? dated : undated).insert(sub.problem_slug);
    size_t before = candidates.size();
    std::erase_if(candidates, [&](const std::string& slug) { return dated.count(slug) && !undated.count(slug); });
    size_t dropped = before - candidates.size();
    if (dropped > 0)
        github.notes.push_back("Full import: skipped the Submissions tab for " + std::to_string(dropped) +
                               " problems whose complete history is already in your GitHub sync repo.");
}

void _stamp_history(db::Connection& conn, const std::vector<std::string>& slugs) {
    if (slugs.empty()) return;
    const std::string now = db::utcnow_iso();
    auto update = conn.prepare(
        "UPDATE progress SET history_synced_at = ? WHERE problem_id IN (SELECT id FROM problems WHERE slug = ?)");
    for (const auto& slug : slugs) {
        update.bind({now, slug});
        update.run();
    }
}

}  // namespace

nlohmann::ordered_json RunSummary::to_json() const {
    nlohmann::ordered_json out = summary.to_json();
    out["errors"] = errors;
    out["notes"] = notes;
    out["status"] = status;
    return out;
}

RunSummary run_sync(db::Connection& conn, providers::ProgressProvider& provider, bool full_backfill) {
    SyncProgressSession session("NeetCode sync");
    auto settings = db::get_all_settings(conn);
    const std::string target_list = settings["target_list"];
    const int64_t log_id = open_sync_log(conn);

    try {
        const int64_t limit =
            full_backfill ? FULL_BACKFILL_LIMIT : std::max<int64_t>(0, parse_int_or(settings["backfill_per_sync"], 12));
        std::vector<std::string> candidates = _backfill_candidates(conn, full_backfill, limit);

        const std::string settings_url = settings["github_repo_url"];
        std::optional<std::string> read_url;
        GitHubHistory github;
        if (!settings_url.empty()) {
            sync_progress().update(READING_GITHUB);
            github = fetch_submissions(settings_url, std::nullopt, sync_progress().stop_check());
            read_url = settings_url;
            if (full_backfill && !github.submissions.empty()) _skip_covered(candidates, github);
        }

        providers::SyncOptions options;
        options.headless = settings["show_browser_during_sync"] != "1";
        options.backfill_slugs = candidates;
        options.progress = sync_progress().callback();
        options.stop_requested = sync_progress().stop_check();
        SyncResult result = provider.sync({target_list}, options);
        sync_progress().clear_cancel();

        // After a switch from another account the repository read before is that
        // account's: drop it and read the new account's instead. (The first account
        // adopts the data that is live, repository included.)
        bool switched = false;
        if (result.profile.connected) {
            const bool had_account = !db::get_setting(conn, "data_account_key").empty();
            switched = ensure_active(conn, "neetcode", result.profile.username) && had_account;
        }
        std::string live_url = switched ? db::get_setting(conn, "github_repo_url") : settings_url;
        if (switched) github = {};
        if (result.github_repo_url && !result.github_repo_url->empty() && *result.github_repo_url != live_url) {
            db::set_setting(conn, "github_repo_url", *result.github_repo_url);
            live_url = *result.github_repo_url;
        }
        // A run the user stopped saves what it has at once; the repository is read next time.
        if (!live_url.empty() && (switched || !read_url || live_url != *read_url) && !result.stopped) {
            _late_phase(READING_GITHUB);
            try {
                github = fetch_submissions(live_url, std::nullopt, sync_progress().stop_check());
            } catch (const SyncCancelled&) {
                sync_progress().clear_cancel();  // too late to abort the save, not to skip the read
                github = {};
            }
        }
        for (auto& sub : github.submissions)
            result.submissions.push_back(std::move(sub));
        for (auto& note : github.notes)
            result.discovery_notes.push_back(std::move(note));

        _late_phase(SAVING_RESULTS);
        RunSummary run;
        run.summary = apply_sync_result(conn, result);
        _stamp_history(conn, result.history_fetched);
        run.status = _status_of(result);
        run.stopped = result.stopped;
        close_sync_log(conn, log_id, run.status, json_text::dumps_spaced(run.summary.to_json()), result.errors);
        record_site_profile(conn, "neetcode", result.profile);
        conn.commit();
        run.errors = std::move(result.errors);
        run.notes = std::move(result.discovery_notes);
        return run;
    } catch (const SyncCancelled&) {
        fail_sync_log(conn, log_id, "cancelled", "Stopped by user.");
        throw;
    } catch (const std::exception& e) {
        fail_sync_log(conn, log_id, "error", e.what());
        throw;
    } catch (...) {
        fail_sync_log(conn, log_id, "error", "unknown error");
        throw;
    }
}

RunSummary apply_native_neetcode_sync(db::Connection& conn, const providers::SyncResult& result) {
    const int64_t log_id = open_sync_log(conn);
    RunSummary run;
    try {
        if (result.profile.connected) ensure_active(conn, "neetcode", result.profile.username);
        run.summary = apply_sync_result(conn, result);
        run.status = _status_of(result);
        close_sync_log(conn, log_id, run.status, json_text::dumps_spaced(run.summary.to_json()), result.errors);
        if (result.profile.connected) store_site_connection(conn, "neetcode", result.profile.username);
        conn.commit();
        run.errors = result.errors;
        run.notes = result.discovery_notes;
    } catch (const std::exception& e) {
        fail_sync_log(conn, log_id, "error", e.what());
        throw;
    }
    // Saved: the change goes to the account's other devices.
    cloud_exchange().local_change(conn);
    return run;
}

}  // namespace drillwise::services
