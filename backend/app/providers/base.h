// What every practice-site provider hands to the rest of the system: plain records of the
// signed-in user, the problems with their solve status, and the submissions found, plus
// the interface a provider offers and the stop request that travels back into a running
// sync. Nothing outside the providers sees site data in any other form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"

namespace drillwise::providers {

// Provenance strings: where a solved status, a date or a submission came from. Every
// LeetCode one begins with "leetcode" and no other does; account scrubbing sorts rows
// onto a site by exactly that prefix, so new strings must keep to the rule.
inline constexpr const char* SOURCE_NEETCODE = "neetcode";
inline constexpr const char* SOURCE_NEETCODE_PRACTICE_PAGE = "neetcode_practice_page";
inline constexpr const char* SOURCE_NEETCODE_SUBMISSION_HISTORY = "neetcode_submission_history";
inline constexpr const char* SOURCE_NEETCODE_GITHUB_REPO = "neetcode_github_repo";
inline constexpr const char* SOURCE_LEETCODE_API = "leetcode_api";
inline constexpr const char* SOURCE_LEETCODE = "leetcode";
inline constexpr const char* SOURCE_CLOUD = "cloud";
inline constexpr const char* SOURCE_UNAVAILABLE = "unavailable";

// True when the provenance belongs to LeetCode: it begins with "leetcode", ASCII letters
// compared without regard to case (as SQLite's LIKE compares them).
bool is_leetcode_provenance(std::string_view source);

// The signed-in user of a practice site as a provider sees it.
struct UserProfile {
    std::optional<std::string> username;  // absent when unknown
    bool connected = false;                // true only when a session was positively detected
    // The provider's raw identity record (NeetCode: displayName, email, githubUserId,
    // photoURL). Used for repository discovery only; never persisted.
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();
};

// A list key to the problem's 0-based position on that list's page, in insertion order
// (the order the stored JSON object keeps).
struct ListPositions {
    std::vector<std::pair<std::string, int64_t>> entries;

    // Replaces the position of `key` in place, or appends it.
    void set(const std::string& key, int64_t position);
    std::optional<int64_t> get(const std::string& key) const;
    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }
    bool operator==(const ListPositions&) const = default;
};

// One problem as the site knows it, with the user's solve status. Timestamps are set only
// when the source really shows them; absent means "unavailable", never "unsolved".
struct RemoteProblem {
    std::string slug;  // the local catalog key
    std::string title;
    std::optional<std::string> difficulty;
    std::optional<std::string> category;
    std::optional<std::string> url;
    std::vector<std::string> lists;
    ListPositions list_positions;
    bool solved = false;
    std::optional<DateTime> first_success_at;  // instants carry their UTC offset
    std::optional<DateTime> last_success_at;
    std::optional<std::string> solved_source;  // absent: the status could not be read
    std::optional<std::string> timestamp_source;
};

// One submission as a source reports it.
struct RemoteSubmission {
    std::string problem_slug;
    // Unique within its source; the de-duplication key of undated submissions.
    std::optional<std::string> external_id;
    std::optional<DateTime> submitted_at;  // absent when the source gives no date
    std::string status;                    // "accepted", "failed" or "unknown"
    std::optional<std::string> language;
    std::string source = SOURCE_NEETCODE;
};

// What one provider run returns.
struct SyncResult {
    UserProfile profile;
    std::vector<RemoteProblem> problems;
    std::vector<RemoteSubmission> submissions;  // in the order found
    std::vector<std::string> discovery_notes;
    // Any error makes the run "partial" (problems were read) or "error" (none were);
    // pages show the first.
    std::vector<std::string> errors;
    std::optional<std::string> github_repo_url;
    // Slugs whose full history was read; a history that could not be read (the site
    // failed, or the run was stopped first) is not among them.
    std::vector<std::string> history_fetched;
    // The user's stop request ended the run early; what was read before it is here.
    bool stopped = false;
};

// Raised by the progress callback when the user asked the running sync to stop.
struct SyncCancelled : std::runtime_error {
    SyncCancelled() : std::runtime_error("Sync stopped by user.") {}
};

// Reports what a sync is doing: a phase text, items done and items in the phase (0: not
// knowable), and a detail text. May raise SyncCancelled on any call.
using ProgressCallback =
    std::function<void(const std::string& phase, int64_t current, int64_t total, const std::string& detail)>;

// Asked by a provider while it waits on a site: true once the user asked the running
// sync to stop, so that a wait ends at once rather than at its bound.
using StopCheck = std::function<bool()>;

// Calls `progress` when it is set; a provider given no callback reports nowhere.
void report(const ProgressCallback& progress, const std::string& phase, int64_t current = 0, int64_t total = 0,
            const std::string& detail = "");

// The optional named arguments of a provider's sync.
struct SyncOptions {
    bool headless = true;
    std::optional<std::vector<std::string>> backfill_slugs;  // problems whose full history to read
    ProgressCallback progress;                               // empty: report nowhere
    StopCheck stop_requested;                                // empty: waits run to their bounds
};

// The interface a practice-site provider offers. Implementations own a browser profile
// on the local disk; calls may take minutes and run on the calling thread.
class ProgressProvider {
  public:
    virtual ~ProgressProvider() = default;

    // Whether a signed-in session exists in the provider's local browser profile.
    virtual bool is_connected() = 0;
    // Opens a visible browser window for the user to sign in by hand; returns the
    // profile detected (connected false when none was).
    virtual UserProfile connect_interactive() = 0;
    // Removes the provider's local authentication and session state.
    virtual void disconnect() = 0;
    // Reads the current progress for the given list keys. Provider-level problems come
    // back in the result's errors; SyncCancelled raised by the progress callback may
    // abort the run, as may any other failure.
    virtual SyncResult sync(const std::vector<std::string>& target_lists, const SyncOptions& options) = 0;
};

}  // namespace drillwise::providers
