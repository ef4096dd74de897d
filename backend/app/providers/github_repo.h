// Finding the user's NeetCode-to-GitHub sync repository through the public GitHub REST
// API, when the site's own traffic did not name it: the GitHub account id from the
// NeetCode sign-in record, that account's login, its repositories, and the best-named
// one by a fixed score table. Only public data is read; no credentials are sent.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/providers/base.h"

namespace drillwise::providers {

// Score of one repository of GitHub's repository list (members name, description, fork,
// archived read; name and description compared in lower case, missing ones empty):
// 0 for a fork or an archived one; 100 named exactly "neetcode-submissions"; 90 a name
// with "neetcode" and "submission" or "sync"; 80 a name with "neetcode"; 70 a name with
// "leetcode" and "submission" or "sync"; 60 named exactly "leetcode"; 50 a description
// with "neetcode" and "submission" or "sync"; else 0.
int _github_repo_score(const nlohmann::ordered_json& repo);

// The best repository's html_url from a repository list: highest score first, ties in
// the list's order. nullopt when the list is empty or not a list, the best score is 0,
// or its address does not begin with `web_origin` + "/".
std::optional<std::string> _select_github_repo(const nlohmann::ordered_json& repos, const std::string& web_origin);

// GET {api_base}{path} with the GitHub headers (Accept application/vnd.github+json,
// X-GitHub-Api-Version 2022-11-28, User-Agent Drillwise) and a 12-second time-out; the
// body decoded as JSON. Raises on a failed or stopped exchange (`stop`, asked while it
// runs), a status other than 2xx, or a body that is not JSON.
nlohmann::ordered_json _github_json(const std::string& api_base, const std::string& path, const StopCheck& stop = {});

// The sync repository of the profile's GitHub account: the id is raw.githubUserId, else
// the digits after "/u/" in raw.photoURL; the login comes from /user/{id}, the candidates
// from /users/{login}/repos?per_page=100&type=owner&sort=updated. nullopt when there is
// no usable id or login, no repository scores, any request or answer fails, or `stop`
// ends a request. Uses the configured GITHUB_API_URL and GITHUB_WEB_ORIGIN. Never raises.
std::optional<std::string> _discover_github_repo(const UserProfile& profile, const StopCheck& stop = {});

}  // namespace drillwise::providers
