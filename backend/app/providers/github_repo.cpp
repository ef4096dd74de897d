/*
 * Guesses which GitHub repository holds a user's synced submissions, using two dependent API
 * requests. The profile's raw record yields a numeric account id, the first request turns that
 * into a login, and the second lists the login's repositories, which are scored by name and
 * description. The helpers below throw on a failed exchange, and the discovery function at the end
 * turns every standard exception into an empty result. No state is kept between calls.
 */
#include "app/providers/github_repo.h"

#include <algorithm>
#include <cstdio>

#include "app/config.h"
#include "platform/http_client.h"

namespace drillwise::providers {

namespace {

using nlohmann::ordered_json;

// A missing or non-string member, such as a null description, becomes empty text, so the scoring
// needs no type checks of its own.
std::string _lower_member(const ordered_json& repo, const char* key) {
    if (!repo.contains(key) || !repo[key].is_string()) return "";
    std::string s = repo[key].get<std::string>();
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool _true(const ordered_json& repo, const char* key) {
    return repo.contains(key) && repo[key].is_boolean() && repo[key].get<bool>();
}

bool _has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Percent-encodes each byte outside the unreserved URL characters, so the text stays a single path
// segment: a slash becomes %2F.
std::string _url_escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Holds the percent sign, two hex digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string _json_text(const ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
    return "";
}

}  // namespace

// The tests run from most to least specific and the first match wins, so their order matters:
// "neetcode-submissions" also meets the next two conditions. "my-leetcode-sync" gets 70, while
// "leetcode-solutions" falls through to the description test.
int _github_repo_score(const ordered_json& repo) {
    if (!repo.is_object()) return 0;
    if (_true(repo, "fork") || _true(repo, "archived")) return 0;
    const std::string name = _lower_member(repo, "name");
    const std::string description = _lower_member(repo, "description");
    const bool name_sync = _has(name, "submission") || _has(name, "sync");
    if (name == "neetcode-submissions") return 100;
    if (_has(name, "neetcode") && name_sync) return 90;
    if (_has(name, "neetcode")) return 80;
    if (_has(name, "leetcode") && name_sync) return 70;
    if (name == "leetcode") return 60;
    if (_has(description, "neetcode") && (_has(description, "submission") || _has(description, "sync"))) return 50;
    return 0;
}

std::optional<std::string> _select_github_repo(const ordered_json& repos, const std::string& web_origin) {
    if (!repos.is_array() || repos.empty()) return std::nullopt;
    const ordered_json* best = nullptr;
    // Starting at 0 means a repository that scores 0 can never be chosen.
    int best_score = 0;
    for (const auto& repo : repos) {
        int score = _github_repo_score(repo);
        if (score > best_score) {  // strictly greater: ties keep the list's order
            best = &repo;
            best_score = score;
        }
    }
    if (!best) return std::nullopt;
    // Only the winner is examined; if its address is unusable, the result is empty and the
    // runner-up is not tried.
    if (!best->contains("html_url") || !(*best)["html_url"].is_string()) return std::nullopt;
    const std::string url = (*best)["html_url"].get<std::string>();
    // Only an address on the GitHub web host (https by default) becomes the repository to
    // clone: whatever else a listing says is never handed to git.
    if (url.rfind(web_origin + "/", 0) != 0) return std::nullopt;
    return url;
}

ordered_json _github_json(const std::string& api_base, const std::string& path, const StopCheck& stop) {
    platform::HttpRequest request;
    request.url = api_base + path;
    request.headers = {{"Accept", "application/vnd.github+json"},
                       {"X-GitHub-Api-Version", "2022-11-28"},
                       {"User-Agent", "Drillwise"}};
    request.timeout = std::chrono::seconds(12);
    request.stop = stop;
    auto response = platform::http_request(request);
    // Thrown before parsing, so an error answer's JSON body is never mistaken for a user or a
    // repository list.
    if (response.status < 200 || response.status >= 300)
        throw std::runtime_error("GitHub answered " + std::to_string(response.status) + " for " + path);
    return ordered_json::parse(response.body);
}

std::optional<std::string> _discover_github_repo(const UserProfile& profile, const StopCheck& stop) {
    try {
        const ordered_json& raw = profile.raw;
        if (!raw.is_object()) return std::nullopt;
        std::string id = raw.contains("githubUserId") ? _json_text(raw["githubUserId"]) : "";
        if (id.empty() && raw.contains("photoURL") && raw["photoURL"].is_string()) {
            const std::string photo = raw["photoURL"].get<std::string>();
            auto at = photo.find("/u/");
            if (at != std::string::npos) {
                // Skips the three characters of "/u/" and takes the digits that follow:
                // "/u/12345?v=4" gives "12345".
                size_t end = at + 3;
                while (end < photo.size() && std::isdigit(static_cast<unsigned char>(photo[end]))) ++end;
                id = photo.substr(at + 3, end - at - 3);
            }
        }
        // The id goes into the request path unescaped, so anything but digits, including a minus
        // sign, ends the search here.
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        const auto& cfg = config::config();
        ordered_json user = _github_json(cfg.GITHUB_API_URL, "/user/" + id, stop);
        std::string login = user.is_object() && user.contains("login") ? _json_text(user["login"]) : "";
        if (login.empty()) return std::nullopt;
        // Just this one page is requested, so an account with more than 100 repositories is judged
        // by its 100 most recently updated.
        ordered_json repos = _github_json(
            cfg.GITHUB_API_URL, "/users/" + _url_escape(login) + "/repos?per_page=100&type=owner&sort=updated", stop);
        return _select_github_repo(repos, cfg.GITHUB_WEB_ORIGIN);
    } catch (const std::exception&) {
        // A stopped request ends here too, so the caller cannot tell it from finding nothing and
        // has to ask its own stop check.
        return std::nullopt;
    }
}

}  // namespace drillwise::providers
