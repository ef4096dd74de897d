// Readers of the commit history of a NeetCode-to-GitHub sync repository. NeetCode commits
// every accepted submission as "Add: {slug} - submission-{n}" with the submission time
// as author date; solutions from before the integration arrive in one "Bulk sync"
// commit whose date is only the export time, so those prove a solve but give no date.
// Pure functions: they skip what they cannot read and never raise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/providers/base.h"

namespace drillwise::services {

// The commit-message and file-path forms (RE2 syntax). MSG_RE and BULK_RE are searched
// anywhere in a subject line, ignoring letter case; FILE_RE must match a whole path.
inline constexpr const char* MSG_RE = R"(Add:\s+(\S+)\s+-\s+submission-\d+)";
inline constexpr const char* BULK_RE = R"(Bulk sync:\s+\d+\s+submissions?)";
inline constexpr const char* FILE_RE = R"(^[^/]+/([^/]+)/submission-\d+\.\w+$)";

// The slug of a submission-commit subject, or "" when the subject is not one.
std::string submission_subject_slug(std::string_view subject);
// True when the subject marks a bulk-export commit.
bool is_bulk_subject(std::string_view subject);

// The submissions of `git log --all --pretty=%H|%aI|%s` output: one per line whose
// subject is a submission commit and whose date reads, dated with the author date and
// its offset, id "gh:" + the first 12 characters of the hash. Accepted, source
// "neetcode_github_repo", no language.
std::vector<providers::RemoteSubmission> parse_git_log(std::string_view output);

// The undated records of a bulk-export commit: one per distinct slug among the paths
// (trimmed) of the form "{folder}/{slug}/submission-{n}.{ext}", in first-seen order,
// id "gh:" + the first 12 characters of the hash + ":" + the slug.
std::vector<providers::RemoteSubmission> parse_bulk_paths(std::string_view hash, const std::vector<std::string>& paths);

// The submissions of commit objects of the GitHub REST API: submission commits dated by
// the author (else committer) date, and bulk-export commits from their `files` list.
// Elements without a non-empty `sha` or a `commit` map are skipped.
std::vector<providers::RemoteSubmission> parse_api_commits(const nlohmann::ordered_json& commits);

}  // namespace drillwise::services
