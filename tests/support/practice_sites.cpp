/*
 * Serves fixture versions of NeetCode, LeetCode and the GitHub API on loopback ports, answering
 * from state that tests set. Handlers run on server threads and read that state under a mutex when
 * a request arrives, so a setter's change shows from the next read on without a restart. The
 * NeetCode pages fill themselves in by script after short delays, which a client has to wait out;
 * the other two sites answer directly. `SiteConfig` points the process configuration at such
 * origins and puts the earlier configuration back when it goes.
 */
#include "support/practice_sites.h"

#include <httplib.h>

#include <thread>

namespace drillwise::testing {

namespace {

using nlohmann::json;

// The script every NeetCode page runs: like the real site, it writes (or, signed out,
// removes) the persisted Firebase sign-in record shortly after the page loads.
std::string _auth_script(bool signed_in, const json& user) {
    // The values are pasted in as JavaScript literals. The record appears only 150 ms after the
    // script runs, so a client that looks at once still finds whatever the browser profile held
    // before. Signing out deletes the whole database, not just the record.
    return "<script>(function () { var SIGNED_IN = " + std::string(signed_in ? "true" : "false") +
           "; var USER = " + user.dump() + R"JS(;
  setTimeout(function () {
    if (!SIGNED_IN) { indexedDB.deleteDatabase('firebaseLocalStorageDb'); return; }
    var req = indexedDB.open('firebaseLocalStorageDb', 1);
    req.onupgradeneeded = function () { req.result.createObjectStore('firebaseLocalStorage', { keyPath: 'fbase_key' }); };
    req.onsuccess = function () {
      var db = req.result;
      var tx = db.transaction('firebaseLocalStorage', 'readwrite');
      tx.objectStore('firebaseLocalStorage').put({ fbase_key: 'firebase:authUser:fixture-key:[DEFAULT]', value: USER });
      tx.oncomplete = function () { db.close(); };
    };
  }, 150);
})();</script>)JS";
}

// Both parts are inserted as they stand, so callers pass finished HTML. Scripts in the head run
// before those in the body, which is why the handlers define `LIST` and `SLUG` there.
std::string _page(const std::string& head, const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\">" + head + "</head><body>" + body + "</body></html>";
}

// Needs `LIST` from the head and the `root` element placed before it. A collapsed section has an
// empty table until its button is clicked, and its rows arrive 60 ms later; a second click fills
// in the same rows again and does not close it. A row whose `solved` is null gets no checkbox at
// all, which keeps "unknown" apart from "not solved".
const char* const PRACTICE_PAGE_JS = R"JS(<script>
function esc(s) { return String(s).replace(/[&<>"]/g, function (c) { return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]; }); }
function rowHtml(r) {
  var box = r.solved === null ? '' : '<input type="checkbox"' + (r.solved ? ' checked' : '') + '>';
  return '<tr><td>' + box + '</td><td><a href="/problems/' + r.slug + '/question?list=' + LIST + '">' + esc(r.title) +
    '</a></td><td>' + r.difficulty + '</td></tr>';
}
fetch('/api/lists/' + LIST).then(function (r) { return r.json(); }).then(function (sections) {
  var root = document.getElementById('root');
  sections.forEach(function (s) {
    var t = document.createElement('app-pattern-table');
    var b = document.createElement('button');
    b.className = 'accordion';
    b.textContent = s.header;
    var table = document.createElement('table');
    var body = document.createElement('tbody');
    table.appendChild(body);
    var fill = function () { body.innerHTML = s.rows.map(rowHtml).join(''); };
    b.addEventListener('click', function () { setTimeout(fill, 60); });
    t.appendChild(b);
    t.appendChild(table);
    root.appendChild(t);
    if (!s.collapsed) fill();
  });
});
</script>)JS";

// Needs `SLUG` and `SUBMISSIONS_API` from the head. The tab button is in the document from the
// start but stays invisible for 120 ms, so finding the element does not yet mean it can be
// clicked. Rows appear 150 ms after their data has arrived. The final request is sent on page load
// without a click, and the page does nothing with its answer.
const char* const PROBLEM_PAGE_JS = R"JS(<script>
var tab = document.getElementById('subtab');
setTimeout(function () { tab.style.visibility = 'visible'; }, 120);
tab.addEventListener('click', function () {
  fetch('/fixture/tab/' + SLUG).then(function (r) { return r.json(); }).then(function (rows) {
    setTimeout(function () {
      document.getElementById('subs').innerHTML = rows.map(function (r) {
        return '<tr><td><p class="submission-status-text">' + r.status + '</p></td><td>' + r.language +
          '</td><td><p class="submission-date-text">' + r.date + '</p></td></tr>';
      }).join('');
    }, 150);
  });
});
if (SUBMISSIONS_API) fetch('/api/user/submissions?slug=' + SLUG);
</script>)JS";

}  // namespace

providers::NeetCodeWaits fast_neetcode_waits() {
    using namespace std::chrono_literals;
    // These values belong with the delays in the page scripts: 150 ms until the sign-in record is
    // written, 60 ms until an opened section fills, 120 ms until the tab shows and 150 ms until
    // its rows do. `home_settle`, for one, outlasts the first of them. Whoever changes a delay on
    // either side should compare it with the other.
    providers::NeetCodeWaits w;
    w.home_settle = 400ms;
    w.auth_retry = 200ms;
    w.list_settle = 100ms;
    w.expand_round = 150ms;
    w.tab_settle = 50ms;
    w.tab_poll = 60ms;
    w.connect_settle = 300ms;
    w.connect_poll = 200ms;
    w.connect_done = 100ms;
    return w;
}

json neetcode_user(const std::string& display_name, const std::string& email, const std::string& github_uid) {
    json user = {{"uid", "firebase-uid-1"}, {"displayName", display_name}, {"email", email}, {"photoURL", nullptr}};
    json providers = json::array();
    // Without a GitHub id the provider list is an empty array, not a missing key. With one, the id
    // also appears inside the picture address: id 583 gives a path ending in `/u/583?v=4`.
    if (!github_uid.empty())
        providers.push_back({{"providerId", "github.com"},
                             {"uid", github_uid},
                             {"photoURL", "https://avatars.githubusercontent.com/u/" + github_uid + "?v=4"}});
    user["providerData"] = providers;
    return user;
}

// ---- NeetCode -----------------------------------------------------------------------

NeetCodeSite::NeetCodeSite() {
    // `LoopbackSite` keeps this function and runs it for every start, so the routes are registered
    // anew after `come_back`. The state lives in this object, not in the server, and so outlasts a
    // `go_down`.
    site_ = std::make_unique<LoopbackSite>([this](httplib::Server& svr) {
        // Takes the lock itself, so a handler must not hold `mutex_` when it calls this. Reading
        // both fields under one lock keeps the flag and the user of a page consistent.
        auto auth = [this] {
            std::lock_guard lock(mutex_);
            return _auth_script(signed_in_, user_);
        };
        svr.Get("/", [this, auth](const httplib::Request&, httplib::Response& res) {
            bool status;
            {
                std::lock_guard lock(mutex_);
                // The home page asks for the GitHub status only when a body for it has been set.
                // The inner block gives the lock up before `auth` takes it again.
                status = !github_status_.is_null();
            }
            std::string script = status ? "<script>fetch('/api/github/status');</script>" : "";
            res.set_content(_page(auth(), "<h1>NeetCode fixture</h1><button>Sign in</button>" + script), "text/html");
        });
        svr.Get(R"(/practice/practice/([a-z0-9]+))", [auth](const httplib::Request& req, httplib::Response& res) {
            // Dumping the key as JSON yields a quoted literal, as in `var LIST = "neetcode150";`.
            std::string head = auth() + "<script>var LIST = " + json(req.matches[1].str()).dump() + ";</script>";
            res.set_content(_page(head, std::string("<div id=\"root\"></div>") + PRACTICE_PAGE_JS), "text/html");
        });
        svr.Get(R"(/api/lists/([a-z0-9]+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            // Counted before the wait, so a test can poll `list_data_held` until a request is
            // really parked here. When nothing is held, the count goes up and down under one
            // unbroken lock and nobody sees it change.
            ++list_waiting_;
            // Waiting gives up the mutex, so setters and other handlers carry on meanwhile. The
            // list is looked up only afterwards, so a `set_list` made during the hold is what this
            // request returns.
            list_released_.wait(lock, [this] { return !list_held_; });
            --list_waiting_;
            json out = json::array();
            // A key that was never set answers with an empty array and status 200, which the page
            // shows as no sections.
            auto it = lists_.find(req.matches[1].str());
            if (it != lists_.end())
                for (const auto& s : it->second) {
                    json rows = json::array();
                    for (const auto& r : s.rows)
                        rows.push_back({{"slug", r.slug},
                                        {"title", r.title},
                                        {"difficulty", r.difficulty},
                                        {"solved", r.solved ? json(*r.solved) : json(nullptr)}});
                    out.push_back({{"header", s.header}, {"rows", rows}, {"collapsed", s.collapsed}});
                }
            res.set_content(out.dump(), "application/json");
        });
        svr.Get(R"(/problems/([^/]+)/question)", [this, auth](const httplib::Request& req, httplib::Response& res) {
            bool api;
            {
                std::lock_guard lock(mutex_);
                // Recorded before the status check below, so a page that is then refused counts as
                // visited too.
                problem_pages_.push_back(req.matches[1].str());
                api = !submissions_api_.is_null();
            }
            // The refusal page carries neither the sign-in script nor the tab, so a client finds
            // nothing to wait for on it.
            if (problem_status_ != 200) {
                res.status = problem_status_;
                res.set_content(_page("", "<h1>The site is not available</h1>"), "text/html");
                return;
            }
            std::string head = auth() + "<script>var SLUG = " + json(req.matches[1].str()).dump() +
                               "; var SUBMISSIONS_API = " + (api ? "true" : "false") + ";</script>";
            std::string body =
                "<div class=\"tabs\"><button>Question</button> <button id=\"subtab\" style=\"visibility:hidden\">"
                "Submissions</button></div><table><tbody id=\"subs\"></tbody></table>";
            res.set_content(_page(head, body + PROBLEM_PAGE_JS), "text/html");
        });
        svr.Get(R"(/fixture/tab/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            // The delay and the hook both run without the lock, so other requests are not held up
            // by them.
            std::this_thread::sleep_for(std::chrono::milliseconds(tab_delay_ms_.load()));
            std::function<void(const std::string&)> hook;
            {
                std::lock_guard lock(mutex_);
                // Copied out so that it can be called unlocked: a hook that calls a setter such as
                // `set_tab` would otherwise block on the mutex its own request holds.
                hook = tab_hook_;
            }
            if (hook) hook(req.matches[1].str());
            std::lock_guard lock(mutex_);
            json out = json::array();
            // Looked up after the hook has run, so rows the hook sets are already in this answer.
            // An unknown slug gives an empty array.
            auto it = tabs_.find(req.matches[1].str());
            if (it != tabs_.end())
                for (const auto& r : it->second)
                    out.push_back({{"status", r.status}, {"date", r.date}, {"language", r.language}});
            res.set_content(out.dump(), "application/json");
        });
        svr.Get("/api/github/status", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.set_content(github_status_.dump(), "application/json");
        });
        svr.Get("/api/user/submissions", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.set_content(submissions_api_.dump(), "application/json");
        });
    });
}

// The server is stopped when `site_` is destroyed, after this body, and stopping waits for running
// handlers. A list request still parked would never finish, and the test would hang.
NeetCodeSite::~NeetCodeSite() { hold_list_data(false); }

std::vector<std::string> NeetCodeSite::problem_pages() const {
    std::lock_guard lock(mutex_);
    return problem_pages_;
}
void NeetCodeSite::hold_list_data(bool held) {
    std::lock_guard lock(mutex_);
    // Holding affects requests that reach the wait from now on; releasing wakes all parked ones
    // together, since each of them waits on the same condition.
    list_held_ = held;
    list_released_.notify_all();
}
int NeetCodeSite::list_data_held() const {
    std::lock_guard lock(mutex_);
    return list_waiting_;
}

void NeetCodeSite::on_tab_request(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    // An empty function switches the hook off. A request that has already copied the old hook may
    // still call it after this returns.
    tab_hook_ = std::move(hook);
}

void NeetCodeSite::set_signed_in(bool signed_in) {
    std::lock_guard lock(mutex_);
    signed_in_ = signed_in;
}
void NeetCodeSite::set_user(json user) {
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
}
void NeetCodeSite::set_list(const std::string& key, std::vector<FixtureSection> sections) {
    std::lock_guard lock(mutex_);
    lists_[key] = std::move(sections);
}
void NeetCodeSite::set_tab(const std::string& slug, std::vector<FixtureTabRow> rows) {
    std::lock_guard lock(mutex_);
    tabs_[slug] = std::move(rows);
}
void NeetCodeSite::set_github_status(json body) {
    std::lock_guard lock(mutex_);
    // A null body also stops the home page from asking for the status; any other value makes pages
    // loaded from then on request it.
    github_status_ = std::move(body);
}
void NeetCodeSite::set_submissions_api(json body) {
    std::lock_guard lock(mutex_);
    // As with the GitHub status, null keeps problem pages from sending the request.
    submissions_api_ = std::move(body);
}

// ---- LeetCode -----------------------------------------------------------------------

LeetCodeSite::LeetCodeSite() {
    site_ = std::make_unique<LoopbackSite>([this](httplib::Server& svr) {
        svr.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(_page("", "<h1>LeetCode fixture</h1>"), "text/html");
        });
        svr.Get("/accounts/login/", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // Opening the page is enough to be signed in; no form is sent. `Max-Age` is one day in
            // seconds and makes the cookie a persistent one, which a browser may keep across a
            // restart.
            if (login_allowed_)
                res.set_header("Set-Cookie", "LEETCODE_SESSION=" + session_token_ + "; Path=/; Max-Age=86400");
            res.set_content(_page("", "<h1>Sign in</h1>"), "text/html");
        });
        svr.Post("/graphql", [this](const httplib::Request& req, httplib::Response& res) {
            // Parsing without exceptions turns a malformed body into a discarded value, which is
            // no object. The query is then empty and the request ends in the 400 branch.
            json body = json::parse(req.body, nullptr, false);
            const std::string query = body.is_object() ? body.value("query", std::string()) : "";
            // Has to come before the lock, because `_signed_in` locks the same mutex.
            const bool signed_in = _signed_in(req.get_header_value("Cookie"));
            std::lock_guard lock(mutex_);
            json out;
            // The operation is recognised by a word anywhere in the query text, and the first
            // match wins: a query naming both would be answered as `userStatus`.
            if (query.find("userStatus") != std::string::npos) {
                out["data"]["userStatus"] = {{"isSignedIn", signed_in}, {"username", signed_in ? username_ : ""}};
            } else if (query.find("submissionList") != std::string::npos) {
                // Counts signed-out requests as well, although they get a null list and no
                // submissions.
                ++pages_served_;
                if (!signed_in) {
                    out["data"]["submissionList"] = nullptr;
                } else {
                    // With 45 submissions and a limit of 20, offset 20 sends indexes 20 to 39 and
                    // `hasNext` is true (40 < 45); offset 40 sends the last five and it is false
                    // (60 < 45 fails). With exactly 40, offset 20 already reports the end, so no
                    // empty page follows.
                    const int64_t offset = body["variables"].value("offset", 0);
                    const int64_t limit = body["variables"].value("limit", 20);
                    json subs = json::array();
                    for (int64_t i = offset; i < offset + limit && i < static_cast<int64_t>(submissions_.size()); ++i) {
                        // A timestamp of 0 is sent as null, not as the text "0".
                        const auto& s = submissions_[static_cast<size_t>(i)];
                        // The real site sends the time as text.
                        subs.push_back({{"id", std::to_string(s.id)},
                                        {"titleSlug", s.slug},
                                        {"statusDisplay", s.status_display},
                                        {"timestamp", s.timestamp ? json(std::to_string(s.timestamp)) : json(nullptr)},
                                        {"lang", s.lang}});
                    }
                    out["data"]["submissionList"] = {
                        {"hasNext", offset + limit < static_cast<int64_t>(submissions_.size())}, {"submissions", subs}};
                }
            } else {
                res.status = 400;
                out["errors"] = json::array({{{"message", "unknown query"}}});
            }
            res.set_content(out.dump(), "application/json");
        });
        svr.Get("/api/problems/all/", [this](const httplib::Request& req, httplib::Response& res) {
            // Checked before locking, as in the GraphQL handler.
            const bool signed_in = _signed_in(req.get_header_value("Cookie"));
            std::lock_guard lock(mutex_);
            if (list_fails_) {
                res.status = 500;
                res.set_content("{}", "application/json");
                return;
            }
            json pairs = json::array();
            // A signed-out caller still gets the whole list with status 200, but with every
            // `status` null. A client cannot tell from this answer alone whether nothing is solved
            // or the session has ended.
            for (const auto& p : problems_)
                pairs.push_back({{"stat", {{"question__title_slug", p.slug}, {"question__title", p.title}}},
                                 {"status", signed_in && p.status ? json(*p.status) : json(nullptr)},
                                 {"difficulty", {{"level", p.level}}},
                                 {"paid_only", false}});
            res.set_content(json{{"stat_status_pairs", pairs}}.dump(), "application/json");
        });
    });
}

bool LeetCodeSite::_signed_in(const std::string& cookie_header) const {
    std::lock_guard lock(mutex_);
    // A substring search, so the session cookie may stand among others in the header.
    return cookie_header.find("LEETCODE_SESSION=" + session_token_) != std::string::npos;
}

void LeetCodeSite::set_login_allowed(bool allowed, const std::string& username) {
    std::lock_guard lock(mutex_);
    // Only decides whether the sign-in page hands out a cookie from now on. Cookies already given
    // stay valid until `revoke_sessions`.
    login_allowed_ = allowed;
    username_ = username;
}
void LeetCodeSite::revoke_sessions() {
    std::lock_guard lock(mutex_);
    // Lengthening the token makes earlier cookies fail the search: a header with
    // `LEETCODE_SESSION=abc` does not contain `LEETCODE_SESSION=abcx`. The next visit to the
    // sign-in page hands out the new token.
    session_token_ += "x";
}
void LeetCodeSite::set_problems(std::vector<FixtureLeetProblem> problems) {
    std::lock_guard lock(mutex_);
    problems_ = std::move(problems);
}
void LeetCodeSite::set_problem_list_fails(bool fails) {
    std::lock_guard lock(mutex_);
    list_fails_ = fails;
}
void LeetCodeSite::set_submissions(std::vector<FixtureLeetSubmission> submissions) {
    std::lock_guard lock(mutex_);
    submissions_ = std::move(submissions);
}

// ---- GitHub -------------------------------------------------------------------------

GitHubApi::GitHubApi() {
    site_ = std::make_unique<LoopbackSite>([this](httplib::Server& svr) {
        svr.Get(R"(/user/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Raised before any check, so requests that end in 404 count too.
            ++hits_;
            std::lock_guard lock(mutex_);
            auto it = logins_.find(req.matches[1].str());
            if (it == logins_.end()) {
                res.status = 404;
                res.set_content(R"({"message": "Not Found"})", "application/json");
                return;
            }
            // The map is keyed by text, but the id goes out as a JSON number.
            res.set_content(json{{"login", it->second}, {"id", std::stoll(it->first)}}.dump(), "application/json");
        });
        svr.Get(R"(/users/([^/]+)/repos)", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits_;
            std::lock_guard lock(mutex_);
            auto it = repos_.find(req.matches[1].str());
            // The API sends these headers; a client must ask for them.
            if (req.get_header_value("Accept") != "application/vnd.github+json" ||
                req.get_header_value("User-Agent") != "Drillwise") {
                // Refused with an empty body, whether or not the login is known.
                res.status = 403;
                return;
            }
            // A login without repositories set gets an empty array, not the 404 that an unknown
            // user id gets above.
            res.set_content(it == repos_.end() ? "[]" : it->second.dump(), "application/json");
        });
    });
}

void GitHubApi::set_user(const std::string& id, const std::string& login) {
    std::lock_guard lock(mutex_);
    logins_[id] = login;
}
void GitHubApi::set_repos(const std::string& login, json repos) {
    std::lock_guard lock(mutex_);
    repos_[login] = std::move(repos);
}

// ---- configuration ------------------------------------------------------------------

SiteConfig::SiteConfig(const std::string& neetcode, const std::string& leetcode, const std::string& github_api,
                       const std::string& github_web)
    : previous_(config::config()) {
    // Starts from the configuration in force, so an empty argument leaves that origin as it was
    // and unrelated settings carry over. Headless mode is switched on whatever the arguments are.
    config::Config c = previous_;
    if (!neetcode.empty()) c.NEETCODE_ORIGIN = neetcode;
    if (!leetcode.empty()) c.LEETCODE_ORIGIN = leetcode;
    if (!github_api.empty()) c.GITHUB_API_URL = github_api;
    if (!github_web.empty()) c.GITHUB_WEB_ORIGIN = github_web;
    c.BROWSER_HEADLESS = true;
    config::set_config_for_tests(c);
}

// Restores what was found at construction, so nested objects have to go in reverse order, as
// scopes do; otherwise an inner one would bring back origins the outer one had already removed.
SiteConfig::~SiteConfig() { config::set_config_for_tests(previous_); }

}  // namespace drillwise::testing
