// The tablet's JSON endpoints. On the iPad a native shell owns the browser and the
// network: it signs in to NeetCode in its own web view, runs the providers' in-page
// scripts there (fetched from here), downloads the GitHub commit lists itself, and posts
// what it read; the backend saves it through the same services as the desktop sync, so
// logs, prompts and cards come out the same.
//
// The routes exist only in iPad mode; in any other mode they are not registered, so they
// answer exactly as an unknown path (404).
//
//   POST /native/drillwise/sync               one account exchange now: {ok, connected[, queued, uploaded,
//                                             downloaded, applied]}; 502 {ok: false, error} when it fails
//   GET  /native/neetcode/config              the connector configuration
//   POST /native/neetcode/connect             JSON {username, github_repo_url} -> {ok, message}
//   POST /native/neetcode/sync                JSON {rows, target_list?, username?} -> run summary + message
//   POST /native/neetcode/github-history      JSON {commits, repo_url} -> run summary + message
//   POST /native/neetcode/github-check        JSON {commits, repo_url} -> check summary
//   POST /native/neetcode/disconnect          {ok, message}
//
// A refusal answers its status with {"detail": text}, always as JSON, before anything is
// changed. A failure inside a save closes its sync log row as "error" and answers 500.
#pragma once

#include <cstddef>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// The largest body a native endpoint reads: a repository's whole commit list, with the
// file lists of its bulk-export commits, runs to megabytes.
inline constexpr size_t NATIVE_MAX_BYTES = size_t(64) << 20;

// The handlers of the routes above, as web/routes.cpp lists them.
void native_account_sync(const httplib::Request& req, httplib::Response& res);
void native_neetcode_config(const httplib::Request& req, httplib::Response& res);
void native_neetcode_connect(const httplib::Request& req, httplib::Response& res);
void native_neetcode_sync(const httplib::Request& req, httplib::Response& res);
void native_github_history(const httplib::Request& req, httplib::Response& res);
void native_github_check(const httplib::Request& req, httplib::Response& res);
void native_neetcode_disconnect(const httplib::Request& req, httplib::Response& res);

// True when `url` may be stored as the GitHub sync repository: it begins with the GitHub
// web origin (GITHUB_WEB_ORIGIN, "https://github.com" unless configured) and "/".
bool is_github_repo_url(const std::string& url);

}  // namespace drillwise::web
