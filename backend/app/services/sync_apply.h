// Saving what a provider reports: catalog rows, progress with the provenance of every
// value, submissions, and the activity prompts they deserve. The same for every source.
// A solve date is only ever taken from a source that shows one, and a stored one only
// ever improves: an earlier first success or a later last success wins (judged as
// instants, since sites keep their own UTC offsets), and nothing marks a solved problem
// unsolved.
//
// Every function works on the caller's connection; only apply_sync_result commits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/providers/base.h"
#include "platform/sqlite.h"

namespace drillwise::services {

// A solved problem's submission history is read again once its last read is older.
inline constexpr int HISTORY_REFRESH_DAYS = 7;
// A submission counts as live activity (and may raise a prompt) only when its time is
// less than this before now (a time after now counts too).
inline constexpr std::chrono::minutes ACTIVITY_WINDOW{5};

inline constexpr const char* NEWLY_SOLVED_DETAIL = "First successful solve detected on NeetCode.";
inline constexpr const char* VALID_SUBMISSION_DETAIL = "Valid submission detected \u2014 problem solved.";

// The counts of one save, stored as the sync log's summary.
struct SyncSummary {
    int64_t problems_seen = 0;         // problems in the result
    int64_t solved_total = 0;          // of those, reported solved
    int64_t newly_solved = 0;          // unsolved or unknown before, solved now
    int64_t submissions_ingested = 0;  // submissions in the result, new or not
    int64_t submission_events = 0;     // "new_submission" prompts created
    int64_t review_states_initialized = 0;
    int64_t review_states_upgraded = 0;
    bool first_sync = false;  // no earlier run had ended "ok" or "partial"

    // The keys above in this order.
    nlohmann::ordered_json to_json() const;
};

// Saves a provider result: upserts each problem's catalog and progress rows, records
// each submission, raises a "newly_solved" prompt for every problem that became solved
// (except on the first sync, which imports quietly), gives solved problems their review
// cards, and commits. Raises DbError on a database failure (nothing of the save is
// committed then).
SyncSummary apply_sync_result(db::Connection& conn, const providers::SyncResult& result);

// Moves the problem's first success earlier and its last success later with `instant`
// (ISO text) and names `source` as their provenance where it wins. Without a progress
// row nothing happens.
void propagate_success_date(db::Connection& conn, int64_t problem_id, const std::string& instant,
                            const std::string& source);

// _record_submission for each submission in order, sharing compiled statements; returns
// the number of "new_submission" prompts created.
int _record_submissions(db::Connection& conn, const std::vector<providers::RemoteSubmission>& subs,
                        const std::string& saved_at);

// The instant as stored: ISO 8601 with its offset (a reading without one is UTC).
std::string instant_text(const DateTime& instant);

// ---- Internal steps, exposed for tests ------------------------------------------------

// Records one submission under the save's timestamp `saved_at` (utcnow_iso text, which
// also serves as "now" for the activity window). Submissions of problems outside the
// catalog and duplicates (same problem, status and UTC date when dated; same external id
// when undated) are not stored, though a duplicate accepted one still improves the solve
// dates. A new accepted submission marks an unsolved problem solved. Returns 1 when it
// raised a "new_submission" prompt (a fresh accepted submission of a problem that
// already has a review card), else 0.
int _record_submission(db::Connection& conn, const providers::RemoteSubmission& sub, const std::string& saved_at);

// Inserts an unresolved "newly_solved" prompt for the problem unless it already has
// one; `detail` defaults to NEWLY_SOLVED_DETAIL.
void _raise_newly_solved(db::Connection& conn, int64_t problem_id, const std::string& saved_at,
                         const std::optional<std::string>& detail = std::nullopt);

}  // namespace drillwise::services
