/*
 * Serves a tablet shell that does the browsing itself: it hands out page scripts and addresses,
 * then takes back the rows and commits the shell has read. A typical save checks the JSON body,
 * opens the database, fills a SyncResult, passes it to a sync service and answers with the run's
 * counts. The practice sync and the history import share one save call and differ in whether
 * problems or submissions are filled in. The import needs a catalog, so on a new install the
 * practice sync has to come first.
 */
#include "app/web/native.h"

#include <httplib.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "app/config.h"
#include "app/db.h"
#include "app/errors.h"
#include "app/providers/neetcode.h"
#include "app/providers/neetcode_parsers.h"
#include "app/providers/page_scripts.h"
#include "app/services/catalog_queries.h"
#include "app/services/cloud_auth.h"
#include "app/services/cloud_exchange.h"
#include "app/services/github_commit_parsers.h"
#include "app/services/practice_run.h"
#include "app/services/quick_check.h"
#include "app/services/site_connection.h"
#include "app/services/sync.h"
#include "app/unicode_text.h"
#include "app/web/page_context.h"

namespace drillwise::web {

namespace {

using json = nlohmann::ordered_json;

const char* const NATIVE_NEETCODE_NOTE = "Solved status synced by the iPad native NeetCode connector.";

void _answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

// Runs a native endpoint. Its refusals answer as JSON whatever the client accepts: the
// tablet shell reads them as data, never as a page.
void _native(httplib::Response& res, const std::function<void()>& work) {
    // Only HTTPError becomes a JSON refusal here. Other exceptions, database failures among them,
    // pass through to the server's own handling.
    try {
        work();
    } catch (const HTTPError& e) {
        _answer(res, e.status, json{{"detail", e.detail}});
    }
}

// The request's JSON object; an empty body counts as {}.
json _body(const httplib::Request& req) {
    if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
    // With exceptions turned off, malformed text gives a discarded value instead of a throw. Valid
    // JSON that is not an object, such as an array, gets the same 400.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw HTTPError(400, "The request body must be a JSON object.");
    return body;
}

// A member read as text: a string as it is, a missing or null one as "", any other
// value as its JSON text.
std::string _text(const json& body, const char* key) {
    // Number 42 reads as "42" and false as "false", so a wrongly typed member is not mistaken for
    // a missing one.
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

// The practice-list page of `target`, or 400 "Unsupported list: {target}".
std::string _list_url(const std::string& target) {
    // The map is held in a local so that the iterator stays valid until the address has been
    // copied out.
    const auto urls = providers::LIST_URLS();
    auto it = urls.find(target);
    if (it == urls.end()) throw HTTPError(400, "Unsupported list: " + target);
    return it->second;
}

// A result from the tablet: signed in as `username` when there is one.
providers::SyncResult _tablet_result(const std::string& username) {
    providers::SyncResult result;
    // Without a username the profile keeps its default values.
    if (!username.empty()) {
        result.profile.username = username;
        result.profile.connected = true;
    }
    return result;
}

std::string _without_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

bool is_github_repo_url(const std::string& url) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The added "/" keeps out a longer host name that merely begins with the same text.
    // Upper and lower case count as different.
    return url.rfind(config::config().GITHUB_WEB_ORIGIN + "/", 0) == 0;
}

// ---- Drillwise account ----------------------------------------------------------------

void native_account_sync(const httplib::Request&, httplib::Response& res) {
    db::Connection conn = db::connect();
    // Having no account is a normal state, so it answers 200 with connected false and no exchange
    // is run.
    if (!services::auth_status(conn).connected) return _answer(res, 200, json{{"ok", true}, {"connected", false}});
    try {
        json answer = {{"ok", true}, {"connected", true}};
        const json counts = services::cloud_exchange().run_now(conn).to_json();
        // The exchange counts are merged into the same flat object, after "ok" and "connected". A
        // count with either of those names would replace it.
        for (const auto& [key, value] : counts.items()) answer[key] = value;
        _answer(res, 200, answer);
    } catch (const db::DbError&) {
        throw;  // the database's own failure is the server's, not the account service's
    } catch (const std::exception& e) {
        _answer(res, 502, json{{"ok", false}, {"error", e.what()}});
    }
}

// ---- NeetCode connector -----------------------------------------------------------------

void native_neetcode_config(const httplib::Request&, httplib::Response& res) {
    _native(res, [&] {
        db::Connection conn = db::connect();
        const std::string target = db::get_setting(conn, "target_list");
        // The list is looked up before the answer is built, so an unsupported stored list gives a
        // 400 instead of a configuration without an address.
        const std::string list_url = _list_url(target);
        json body;
        body["base_url"] = config::config().NEETCODE_ORIGIN;
        body["target_list"] = target;
        body["list_url"] = list_url;
        body["auth_script"] = providers::page_script(providers::AUTH_CHECK_JS);
        body["expand_script"] = providers::page_script(providers::EXPAND_ACCORDIONS_JS);
        // What this script extracts comes back as "rows" in native_neetcode_sync, so the script
        // and rows_to_problems must agree on the row format.
        body["extract_script"] = providers::page_script(providers::EXTRACT_ROWS_JS);
        body["username"] = db::get_setting(conn, "neetcode_username");
        body["github_repo_url"] = db::get_setting(conn, "github_repo_url");
        _answer(res, 200, body);
    });
}

void native_neetcode_connect(const httplib::Request& req, httplib::Response& res) {
    _native(res, [&] {
        const json body = _body(req);
        // Trimming comes before the empty check, so a login of nothing but blanks is refused like
        // a missing one.
        const std::string username = text::trim(_text(body, "username"));
        const std::string repo_url = text::trim(_text(body, "github_repo_url"));
        if (username.empty()) throw HTTPError(400, "NeetCode login was not detected.");
        db::Connection conn = db::connect();
        // The tablet keeps its own site sessions: no browser profile here to end.
        services::switch_connected_site(conn, services::PracticeSite::neetcode, username, nullptr);
        // Anything else is left as stored: the tablet may not know the repository.
        if (is_github_repo_url(repo_url)) db::set_setting(conn, "github_repo_url", repo_url);
        _answer(res, 200, json{{"ok", true}, {"message", "Connected to NeetCode as " + username + "."}});
    });
}

void native_neetcode_sync(const httplib::Request& req, httplib::Response& res) {
    _native(res, [&] {
        const json body = _body(req);
        auto rows = body.find("rows");
        if (rows == body.end() || !rows->is_array()) throw HTTPError(400, "No NeetCode practice rows received.");
        db::Connection conn = db::connect();
        std::string target = _text(body, "target_list");
        // A list named in the body applies to this run. This handler does not write it back to the
        // setting.
        if (target.empty()) target = db::get_setting(conn, "target_list");
        // Called only for its check: it throws 400 for an unknown list, and the address it returns
        // is not used.
        _list_url(target);
        auto problems = providers::rows_to_problems(*rows, target);
        if (problems.empty()) throw HTTPError(400, "NeetCode returned no problem rows.");
        // The stored username wins. The posted one is used only when none is stored, and if both
        // are empty the result carries no signed-in profile.
        std::string username = db::get_setting(conn, "neetcode_username");
        if (username.empty()) username = text::trim(_text(body, "username"));

        providers::SyncResult result = _tablet_result(username);
        result.problems = std::move(problems);
        result.discovery_notes = {NATIVE_NEETCODE_NOTE};
        const services::RunSummary run = services::apply_native_neetcode_sync(conn, result);
        json answer = run.to_json();
        // The text is added to the run's own JSON, so the shell gets the figures and a ready
        // sentence in one object.
        answer["message"] = "Synced " + std::to_string(run.summary.problems_seen) + " problems, " +
                            std::to_string(run.summary.solved_total) + " solved.";
        _answer(res, 200, answer);
    });
}

void native_github_history(const httplib::Request& req, httplib::Response& res) {
    _native(res, [&] {
        const json body = _body(req);
        auto commits = body.find("commits");
        // An empty array passes this check and is refused further down, once parsing has found no
        // submissions in it.
        if (commits == body.end() || !commits->is_array()) throw HTTPError(400, "No GitHub commit history received.");
        const std::string repo_url = text::trim(_text(body, "repo_url"));
        // A wrong address is an error here, whereas native_neetcode_connect just leaves it
        // unsaved, because this import stores the address as the sync repository.
        if (!is_github_repo_url(repo_url)) throw HTTPError(400, "Enter a valid public GitHub repository URL.");
        auto submissions = services::parse_api_commits(*commits);
        if (submissions.empty())
            throw HTTPError(400, "No NeetCode submission commits were found in that repository.");
        db::Connection conn = db::connect();
        // The result built below carries submissions but no problems, so the catalog they refer to
        // must already exist.
        if (services::catalog_empty(conn))
            throw HTTPError(400, "Sync the NeetCode practice list before importing GitHub history.");

        // The count is taken before the move, since a moved-from vector's size can't be relied on
        // for the messages below.
        const size_t n = submissions.size();
        providers::SyncResult result = _tablet_result(db::get_setting(conn, "neetcode_username"));
        result.submissions = std::move(submissions);
        result.discovery_notes = {"GitHub sync repo: " + std::to_string(n) + " accepted submission records."};
        const services::RunSummary run = services::apply_native_neetcode_sync(conn, result);
        // Stored after the save (whose upload is queued already): the exchange that
        // follows stages what is stored then, this setting included.
        db::set_setting(conn, "github_repo_url", repo_url);
        json answer = run.to_json();
        answer["message"] = "Imported " + std::to_string(n) + " GitHub submission records. Updated " +
                            std::to_string(run.summary.review_states_upgraded) + " review schedules.";
        _answer(res, 200, answer);
    });
}

void native_github_check(const httplib::Request& req, httplib::Response& res) {
    _native(res, [&] {
        const json body = _body(req);
        auto commits = body.find("commits");
        if (commits == body.end() || !commits->is_array()) throw HTTPError(400, "No GitHub commits received.");
        db::Connection conn = db::connect();
        const std::string stored = db::get_setting(conn, "github_repo_url");
        // The shell may have read its commits before the setting changed, so they count only if
        // they come from the repository stored now. Trailing slashes are ignored on both sides,
        // but case is not. The separate empty check keeps two missing addresses from counting as a
        // match.
        if (stored.empty() ||
            _without_trailing_slashes(stored) != _without_trailing_slashes(text::trim(_text(body, "repo_url"))))
            throw HTTPError(409, "GitHub sync repository changed.");
        // active_source returns an optional, and an empty one is unequal to any text, so having no
        // site connected is refused as well.
        if (active_source(conn) != "neetcode") throw HTTPError(409, "NeetCode is not connected.");
        // Unlike the history import, a list without submission commits is not refused here: the
        // parsed result goes to the check even when it is empty.
        const auto summary = services::apply_native_github_check(conn, services::parse_api_commits(*commits));
        _answer(res, 200, summary.to_json());
    });
}

void native_neetcode_disconnect(const httplib::Request&, httplib::Response& res) {
    db::Connection conn = db::connect();
    // The body is not read and no connected site is required first, so the answer is the same
    // whenever the clearing succeeds.
    services::clear_site_connection(conn, "neetcode");
    _answer(res, 200, json{{"ok", true}, {"message", "NeetCode disconnected."}});
}

}  // namespace drillwise::web
