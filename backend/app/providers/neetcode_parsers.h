// Pure readers of what a sync captures from the NeetCode site: practice-list rows,
// Submissions-tab rows and the JSON bodies of the site's own API responses, turned into
// provider records. They touch no browser, network or database, and none of them raises
// on odd input: each skips what it cannot read. A timestamp is produced only when the
// captured data really holds one; an unreadable solved checkbox means "unknown".
//
// JSON inputs are ordered_json so that members are visited in the order the site sent
// them (the recogniser lets the later of two keys that differ only in case win).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/providers/base.h"

namespace drillwise::providers {

// The NeetCode site origin (scheme and host) when DRILLWISE_NEETCODE_ORIGIN is not set;
// problem addresses use the configured one (config().NEETCODE_ORIGIN).
inline constexpr const char* NEETCODE_ORIGIN = "https://neetcode.io";

// A captured API response: its URL and decoded JSON body.
using CapturedPayload = std::pair<std::string, nlohmann::ordered_json>;

// A section header without non-breaking spaces, one trailing "solved / total" counter
// and surrounding blanks ("Arrays & Hashing  3 / 9" gives "Arrays & Hashing"). Absent,
// empty or counter-only text gives nullopt.
std::optional<std::string> clean_category(const std::optional<std::string>& text);

// Practice-list rows ({slug, title, difficulty, category, solved, position}) of list
// `list_key` as problems, in row order, with addresses on the configured NeetCode origin. Rows without a slug or with a blank title are
// skipped. `solved` is true only for a row that says true; `solved_source` is
// "neetcode_practice_page" when the row's checkbox was read (true or false) and absent
// when it was null. No timestamps are set. A value that is not a list gives no problems.
std::vector<RemoteProblem> rows_to_problems(const nlohmann::ordered_json& rows, const std::string& list_key);

// Submissions-tab rows ({status, date, language}) of problem `slug` as submissions, in
// row order. The month/day/year date becomes local noon at the fixed offset local_tz();
// rows whose date does not read are skipped. Status is "accepted" only for the text
// "accepted" (trimmed, any case), else "failed". Ids are "tab:{slug}:{YYYY-MM-DD}:
// {status}:{n}", n counting rows of the same shown date and status from 1, so the same
// tab read twice gives the same ids. Source "neetcode_submission_history".
std::vector<RemoteSubmission> tab_rows_to_submissions(const nlohmann::ordered_json& rows, const std::string& slug);

// The user's GitHub sync repository named in the site's GitHub-status response: the
// first `data.accounts` entry with a non-empty `repoUrl` whose `tokenRevoked` is not
// true, searching the payloads in order. nullopt when none names one.
std::optional<std::string> find_github_repo_url(const std::vector<CapturedPayload>& payloads);

// Every submission-shaped record anywhere in a captured body, depth first in document
// order: a map with a problem key holding non-empty text and a time key whose value
// reads as a timestamp (key tables below, compared in lower case). Status comes from the
// first status key present; the id from a key named "id" in any case. Source "neetcode".
std::vector<RemoteSubmission> try_extract_submissions(const nlohmann::ordered_json& body);

// The key tables of the recogniser, in order of preference.
inline constexpr const char* TIME_KEYS[] = {"submittedat", "submitted_at", "timestamp", "createdat",
                                             "created_at",  "date",         "time"};
inline constexpr const char* PROBLEM_KEYS[] = {"problemid", "problem_id", "problemslug", "problem",
                                                "slug",      "questionid", "titleslug"};
inline constexpr const char* STATUS_KEYS[] = {"status", "result", "accepted", "verdict", "passed"};

// ---- Internal steps, exposed for tests ------------------------------------------------

// A timestamp in any of the shapes the site uses: epoch seconds above 1,000,000,000 (or
// milliseconds above 1,000,000,000,000), ISO 8601 text ("Z" read as UTC, no offset read
// as UTC, a date alone as midnight), or a stored server timestamp {_seconds | seconds}.
// Anything else, and any value outside the years 1 to 9999, gives nullopt.
std::optional<DateTime> _coerce_dt(const nlohmann::ordered_json& value);

}  // namespace drillwise::providers
