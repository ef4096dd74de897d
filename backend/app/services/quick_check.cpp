#include "app/services/quick_check.h"

#include "app/clock.h"
#include "app/db.h"
#include "app/services/cloud_exchange.h"
#include "app/services/github_submissions.h"
#include "app/services/review_init.h"
#include "app/services/sync_apply.h"

namespace drillwise::services {

namespace {

int64_t _newly_solved_raised_at(db::Connection& conn, const std::string& saved_at) {
    return conn
        .scalar("SELECT count(*) FROM pending_events WHERE kind = 'newly_solved' AND resolved = 0 AND detected_at = ?",
                {saved_at})
        .as_int();
}

// Whether the last check is recent enough to skip this one. A last check that lies in
// the future (the clock was set back) does not hold checks off until it comes round.
bool _checked_recently(db::Connection& conn, int min_interval_minutes) {
    auto last = conn.query_one("SELECT value FROM settings WHERE key = 'last_quick_check_at'");
    if (!last || (*last)[0].text_or_empty().empty()) return false;
    auto at = parse_iso((*last)[0].as_text());
    if (!at) return false;
    const int64_t elapsed_us = now_utc().utc_us() - at->utc_us();
    return elapsed_us >= 0 && elapsed_us < int64_t(min_interval_minutes) * 60 * US_PER_SECOND;
}

}  // namespace

int quick_check(db::Connection& conn, int min_interval_minutes) {
    const std::string url = db::get_setting(conn, "github_repo_url");
    if (url.empty()) return 0;
    if (_checked_recently(conn, min_interval_minutes)) return 0;
    // Claimed under the write lock, so pages loading at once run one check, not one each
    // (two fetches into one clone would also trip over git's own lock).
    const bool claimed = db::in_write_transaction(conn, [&] {
        if (_checked_recently(conn, min_interval_minutes)) return false;
        db::put_setting(conn, "last_quick_check_at", db::utcnow_iso());
        return true;
    });
    if (!claimed) return 0;

    GitHubHistory history = fetch_submissions(url);  // its notes are not shown anywhere
    try {
        const std::string saved_at = db::utcnow_iso();
        int64_t prompts = _record_submissions(conn, history.submissions, saved_at);
        prompts += _newly_solved_raised_at(conn, saved_at);
        initialize_review_states(conn);
        upgrade_review_states(conn);
        conn.commit();
        return static_cast<int>(prompts);
    } catch (...) {
        // Callers ignore the failure and go on using the connection: half a check must
        // not be committed by their next write.
        conn.rollback();
        throw;
    }
}

nlohmann::ordered_json CheckSummary::to_json() const {
    nlohmann::ordered_json out;
    out["submissions_seen"] = submissions_seen;
    out["submissions_ingested"] = submissions_ingested;
    out["submission_events"] = submission_events;
    out["newly_solved_events"] = newly_solved_events;
    out["review_states_initialized"] = review_states_initialized;
    out["review_states_upgraded"] = review_states_upgraded;
    return out;
}

CheckSummary apply_native_github_check(db::Connection& conn, const std::vector<providers::RemoteSubmission>& subs) {
    CheckSummary summary;
    summary.submissions_seen = static_cast<int64_t>(subs.size());
    try {
        const int64_t before = conn.scalar("SELECT count(*) FROM submissions").as_int();
        const std::string saved_at = db::utcnow_iso();
        summary.submission_events = _record_submissions(conn, subs, saved_at);
        summary.newly_solved_events = _newly_solved_raised_at(conn, saved_at);
        summary.review_states_initialized = initialize_review_states(conn);
        summary.review_states_upgraded = upgrade_review_states(conn);
        summary.submissions_ingested = conn.scalar("SELECT count(*) FROM submissions").as_int() - before;
        conn.commit();
    } catch (...) {
        conn.rollback();
        throw;
    }
    cloud_exchange().local_change(conn);
    return summary;
}

}  // namespace drillwise::services
