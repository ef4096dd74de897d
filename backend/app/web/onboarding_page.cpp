/*
 * Decides which onboarding step to show and prepares the values for its template.
 * build_onboarding_page gathers settings, account state, the latest sync and the history figures
 * into one struct, and onboarding_context turns that struct into JSON without touching the
 * database. The choice of step is a pure function of the address and the connection flags.
 * onboarding_pending answers a separate question, whether the user should be sent into the journey
 * at all.
 */
#include "app/web/onboarding_page.h"

#include "app/db.h"
#include "app/services/catalog_queries.h"
#include "app/services/sync_log_queries.h"
#include "app/services/sync_progress.h"
#include "app/web/page_context.h"

namespace drillwise::web {

namespace {

using nlohmann::json;

// A missing member, a fraction or a text gives no value instead of 0, so the page can tell an
// unknown count from a real zero.
std::optional<int64_t> _count(const json& summary, const char* key) {
    auto it = summary.find(key);
    if (it == summary.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

std::optional<LatestPracticeSync> _latest_practice_sync(db::Connection& conn) {
    auto row = services::latest_sync_log(conn);
    if (!row) return std::nullopt;
    LatestPracticeSync out;
    out.status = row->status.value_or("");
    out.finished_at = row->finished_at ? row->finished_at : row->started_at;
    // The summary is stored text and may be absent or unreadable. Parsing does not throw, so in
    // that case the status and time are still reported and both counts stay empty.
    if (const auto& text = row->summary) {
        const json summary = json::parse(*text, nullptr, false);
        if (summary.is_object()) {
            out.problems_seen = _count(summary, "problems_seen");
            out.solved_total = _count(summary, "solved_total");
        }
    }
    return out;
}

json _opt(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

OnboardingPage build_onboarding_page(db::Connection& conn, const OnboardingRequest& request) {
    OnboardingPage page;
    page.request = request;
    page.source = active_source(conn);
    page.account = services::auth_status(conn);
    page.account_skipped = db::get_setting(conn, ONBOARDING_ACCOUNT) == "skipped";
    // The stage depends on the source, account and skipped flag, so those three must be filled in
    // before this call.
    page.stage = onboarding_stage(request.step, request.practice, page.source.has_value(), page.account.connected,
                                  page.account_skipped);
    // Any source other than "neetcode" reads the LeetCode username, so a third site would need its
    // own case here and in source_label.
    if (page.source)
        page.source_username =
            db::get_setting(conn, *page.source == "neetcode" ? "neetcode_username" : "leetcode_username");
    page.practice_sync = _latest_practice_sync(conn);
    // Whether a sync is running comes from the live progress, not from the log row read just
    // above.
    page.sync_active = services::sync_progress().snapshot().active;
    page.history = history_read(conn);
    return page;
}

json onboarding_context(const OnboardingPage& page) {
    const std::string& stage = page.stage;
    const auto& source = page.source;
    const bool complete = stage == "complete" || stage == "complete_local";
    // A partial sync counts as synced, so it completes the sync step just as "ok" does. Any other
    // status leaves that step current.
    const bool synced = page.practice_sync && (page.practice_sync->status == "ok" || page.practice_sync->status == "partial");
    // Stays null when no sync has been logged, which the template can tell apart from a sync that
    // failed.
    json practice_sync = nullptr;
    if (const auto& s = page.practice_sync)
        practice_sync = {{"status", s->status},
                         {"finished_at", s->finished_at ? json(*s->finished_at) : json(nullptr)},
                         {"summary", {{"problems_seen", _opt(s->problems_seen)}, {"solved_total", _opt(s->solved_total)}}},
                         {"ok", s->status == "ok" || s->status == "partial"}};
    // Worked case: at stage "complete_local" without an account and with a last sync of status
    // "error", the account step is skipped, the practice step is done and the sync step is
    // current.
    return {{"title", "Welcome"},
            {"stage", stage},
            {"stage_account", stage == "account"},
            {"stage_practice", stage == "practice"},
            {"stage_complete", complete},
            // The steps line: a step behind the user is done, or skipped when the account
            // was passed without signing in; a failed connect keeps the user on its step.
            {"step_account",
             {{"current", stage == "account"},
              {"done", stage != "account" && page.account.connected},
              {"skipped", stage != "account" && !page.account.connected}}},
            {"step_practice", {{"current", stage == "practice"}, {"done", complete}}},
            {"step_sync", {{"current", complete && !synced}, {"done", complete && synced}}},
            {"stage_complete_local", stage == "complete_local"},
            {"source", source ? json(*source) : json(nullptr)},
            {"source_label", source ? (*source == "neetcode" ? "NeetCode" : "LeetCode") : ""},
            {"source_username", page.source_username},
            {"account_event", page.request.account},
            {"practice_event", page.request.practice},
            {"practice_sync", std::move(practice_sync)},
            {"message", page.request.message},
            {"error", page.request.error},
            {"auto_open_today", page.request.practice == "connected"},
            // The end of the journey offers the full read of solve dates (NeetCode reads
            // them tab by tab); the page then waits for the user instead of moving on.
            {"offer_history", complete && source == "neetcode" && page.history.estimated > 0},
            {"history_read", history_read_context(page.history)},
            {"drillwise_account", page.account.to_json()},
            {"sync_active", page.sync_active},
            {"page_script", "onboarding.js"}};
}

std::string onboarding_stage(const std::string& step, const std::string& practice, bool site_connected,
                             bool account_connected, bool account_skipped) {
    // A step named in the address comes before the connection state, so a user can return to the
    // account or practice step after completing it.
    if (step == "account") return "account";
    if (step == "practice") return "practice";
    // "ready" counts only with a connected site. Without one it falls through to the rules below,
    // so the address alone cannot end the journey.
    if (step == "ready" && site_connected) return account_connected ? "complete" : "complete_local";
    if (site_connected && account_connected) return "complete";
    // A site without an account is enough only if it was connected just now or the account step
    // was skipped. Otherwise the result is "account": a site connected earlier does not settle the
    // account question.
    if (site_connected && (practice == "connected" || account_skipped)) return "complete_local";
    // Only cases without a connected site can still succeed here, so the practice step is what
    // remains.
    if (account_connected || account_skipped) return "practice";
    return "account";
}

bool onboarding_pending(db::Connection& conn) {
    // Any stored state, finished or skipped, ends the matter even if the catalog is empty, so a
    // user who left the journey is not sent back into it.
    if (!db::get_setting(conn, ONBOARDING_STATE).empty()) return false;
    return services::catalog_empty(conn);
}

}  // namespace drillwise::web
