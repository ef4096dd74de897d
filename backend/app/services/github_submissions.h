// The user's GitHub sync repository as a source of exact solve times: a local clone
// without file contents under the data directory, fetched again on each read, and its
// commit log turned into submissions (github_commit_parsers.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/providers/base.h"

namespace drillwise::services {

// Time limits of the git commands.
inline constexpr std::chrono::seconds GIT_FETCH_TIME_LIMIT{90};
inline constexpr std::chrono::seconds GIT_CLONE_TIME_LIMIT{180};
inline constexpr std::chrono::seconds GIT_LOG_TIME_LIMIT{60};
inline constexpr std::chrono::seconds GIT_SHOW_TIME_LIMIT{60};

struct GitHubHistory {
    // Submission commits first, in log order, then each bulk-export commit's records.
    std::vector<providers::RemoteSubmission> submissions;
    std::vector<std::string> notes;  // human-readable; failures arrive here too
};

// Reads the repository at `url` into `dir` (default: DATA_DIR/github_repo): fetches
// when `dir` holds a clone of that URL, otherwise clones it afresh without blobs (a
// clone of another URL is replaced, so one account's history never reads as another's).
// Then reads the log of every branch and the file lists of bulk-export commits.
//
// A failing git command gives no submissions and the single note "GitHub sync repo
// unavailable: {detail}" (the last line of git's error output, at most 160 characters).
// git runs without a terminal and with GIT_TERMINAL_PROMPT=0, so a private or missing
// repository fails at once; the URL is passed after "--" and is never read as an
// option. Raises only providers::SyncCancelled, when `stop` (asked while git runs) says
// so: git is killed then, and a clone it had begun is removed.
GitHubHistory fetch_submissions(const std::string& url, const std::optional<std::filesystem::path>& dir = std::nullopt,
                                const providers::StopCheck& stop = {});

}  // namespace drillwise::services
