/*
 * Drives a browser on a saved profile to collect practice lists, solved marks and submission
 * histories from NeetCode. A sync opens the home page and checks the login, then reads the
 * requested lists, merging problems by slug, and after them the Submissions tabs of the chosen
 * slugs. Meanwhile a listener records the site's API responses, which are saved to a discovery
 * file and searched for further submissions and a GitHub repository. Failures of a single list or
 * history become errors in the result, while an unreachable site during the lists and a stop
 * outside the histories end the sync with an exception. One mutex keeps sessions on the profile
 * from overlapping.
 */
#include "app/providers/neetcode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "app/config.h"
#include "app/providers/github_repo.h"
#include "app/providers/page_scripts.h"
#include "app/providers/site_reach.h"
#include "platform/browser/browser.h"

namespace drillwise::providers {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using platform::browser::Browser;
using platform::browser::BrowserClosed;
using platform::browser::BrowserError;
using platform::browser::BrowserStopped;
using platform::browser::Page;
using platform::browser::WaitUntil;
using Clock = std::chrono::steady_clock;

const char* const SITE = "NeetCode";
const char* const OPENING = "Opening NeetCode\u2026";
const char* const FETCHING_HISTORY = "Fetching submission history\u2026";

std::string _lower(std::string s) {
    // The cast matters: std::tolower is undefined for a negative char, which a UTF-8 byte can be
    // where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A login record as the profile it proves: the display name, else the e-mail address.
UserProfile _profile_of(const ordered_json& record) {
    UserProfile p;
    p.connected = true;
    p.raw = record;
    // The first non-empty text wins, so an empty displayName falls through to email. With neither,
    // the profile is still connected but has no username.
    for (const char* key : {"displayName", "email"})
        if (record.contains(key) && record[key].is_string() && !record[key].get<std::string>().empty()) {
            p.username = record[key].get<std::string>();
            break;
        }
    return p;
}

// Adds `incoming` to the problems collected so far: a slug seen before gains the list
// keys (sorted union) and positions, and is solved when either says so.
void _merge(std::vector<RemoteProblem>& problems, std::map<std::string, size_t>& index, RemoteProblem incoming) {
    auto it = index.find(incoming.slug);
    if (it == index.end()) {
        // The slug and the size must be read before the push: the move empties `incoming`, and the
        // old size is the new element's place.
        index[incoming.slug] = problems.size();
        problems.push_back(std::move(incoming));
        return;
    }
    RemoteProblem& known = problems[it->second];
    // Going through a set drops duplicates and sorts. A problem known from neetcode150 and now
    // seen in blind75 ends with the lists blind75, neetcode150.
    std::set<std::string> lists(known.lists.begin(), known.lists.end());
    lists.insert(incoming.lists.begin(), incoming.lists.end());
    known.lists.assign(lists.begin(), lists.end());
    for (const auto& [key, position] : incoming.list_positions) known.list_positions.set(key, position);
    // The source changes only when the problem turns from unsolved to solved, so the first list
    // that showed it solved keeps the credit. An unsolved mark never takes a solved one back.
    if (incoming.solved && !known.solved) {
        known.solved = true;
        known.solved_source = incoming.solved_source;
    }
}

// UTC time at fixed width: 5 March 2024, 07:08:09 gives "20240305T070809Z". The zero padding makes
// alphabetical order the order of time, which the clean-up in _save_discovery relies on.
std::string _discovery_stamp() {
    const DateTime now = to_utc(now_utc());
    const Date d = now.date();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", d.year(), d.month(), d.day(), now.hour(),
                  now.minute(), now.second());
    return buf;
}

// Matches anywhere in the address and in any case, so it leaves out too much rather than too
// little: an address containing "author" is dropped as well.
bool _secret_url(const std::string& url) {
    const std::string lower = _lower(url);
    return lower.find("token") != std::string::npos || lower.find("auth") != std::string::npos ||
           lower.find("credential") != std::string::npos;
}

}  // namespace

// The keys are the list names that sync accepts; a target list not found here is skipped with an
// error. The map is built anew at each call from the configured origin.
std::map<std::string, std::string> LIST_URLS() {
    const std::string& origin = config::config().NEETCODE_ORIGIN;
    return {{"blind75", origin + "/practice/practice/blind75"},
            {"neetcode150", origin + "/practice/practice/neetcode150"},
            {"neetcode250", origin + "/practice/practice/neetcode250"}};
}

NeetCodeProvider::NeetCodeProvider()
    : NeetCodeProvider(config::config().BROWSER_PROFILE_DIR, config::config().DISCOVERY_DIR) {}

NeetCodeProvider::NeetCodeProvider(fs::path profile_dir, fs::path discovery_dir, NeetCodeWaits waits)
    : profile_dir_(std::move(profile_dir)), discovery_dir_(std::move(discovery_dir)), waits_(waits) {}

std::unique_ptr<Browser> NeetCodeProvider::_launch(bool headless, const StopCheck& stop) {
    platform::browser::LaunchOptions options;
    options.stop = stop;
    options.executable = config::config().BROWSER;
    options.user_data_dir = profile_dir_;
    options.headless = headless || config::config().BROWSER_HEADLESS;
    options.width = 1280;
    options.height = 900;
    // Google Chrome first, then Chromium (Browser::launch tries them in that order). The
    // project never downloads a browser: a missing one raises BrowserNotFound, whose
    // text tells the user to install one.
    return Browser::launch(options);
}

// Pauses go through here rather than straight to page.wait so that they are counted. The time is
// added only after the wait returns, so a pause cut short by an exception is not counted.
void NeetCodeProvider::_pause(Page& page, std::chrono::milliseconds duration) {
    page.wait(duration);
    paused_ms_ += duration.count();
}

// Repeats only while the script answers without a record; a script that fails ends the check at
// once as not signed in. With 5 tries there are at most 4 pauses, 6 seconds at the default 1.5,
// since none follows the last try.
UserProfile NeetCodeProvider::_check_auth(Page& page, int retries) {
    for (int attempt = 1; attempt <= retries; ++attempt) {
        ordered_json record;
        try {
            record = page.evaluate(page_script(AUTH_CHECK_JS));
        } catch (const BrowserStopped&) {
            throw;  // a stop request, not an answer about the login
        } catch (const std::exception&) {
            return UserProfile{};
        }
        if (record.is_object()) return _profile_of(record);
        // The site writes its sign-in record shortly after a page loads.
        if (attempt < retries) _pause(page, waits_.auth_retry);
    }
    return UserProfile{};
}

// Takes no lock itself: get_profile locks the mutex, and a std::mutex must not be locked twice by
// one thread.
bool NeetCodeProvider::is_connected() { return get_profile().connected; }

UserProfile NeetCodeProvider::get_profile() {
    // Declared before the browser, so it is released after the browser is destroyed and the next
    // session cannot start on a profile still in use.
    std::lock_guard lock(lock_);
    auto browser = _launch(true);
    Page& page = browser->new_page();
    open_site_page(page, SITE, config::config().NEETCODE_ORIGIN + "/", WaitUntil::NetworkIdle, NEETCODE_NAV_TIMEOUT);
    return _check_auth(page, 5);
}

UserProfile NeetCodeProvider::connect_interactive() { return connect_interactive(300); }

UserProfile NeetCodeProvider::connect_interactive(int timeout_seconds) {
    std::lock_guard lock(lock_);
    UserProfile profile;
    // Kept outside the try block, together with `profile`, so that after a failure the browser can
    // still be closed and the last answer returned. It stays null when the launch itself failed.
    std::unique_ptr<Browser> browser;
    try {
        browser = _launch(false);
        Page& page = browser->new_page();
        page.goto_url(config::config().NEETCODE_ORIGIN + "/", WaitUntil::DomContentLoaded, NEETCODE_NAV_TIMEOUT);
        _pause(page, waits_.connect_settle);
        const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
        while (Clock::now() < deadline) {
            profile = _check_auth(page, 1);
            if (profile.connected) {
                _pause(page, waits_.connect_done);  // the site finishes its sign-in writes
                break;
            }
            _pause(page, waits_.connect_poll);
        }
    } catch (const std::exception&) {
        // The user closed the window, or the browser would not start: the wait ends.
    }
    if (browser) browser->close();
    return profile;
}

void NeetCodeProvider::disconnect() {
    std::error_code ec;
    if (fs::exists(profile_dir_, ec)) fs::remove_all(profile_dir_, ec);
}

// Opens collapsed sections before reading the rows. Clicking can reveal further sections, so it
// repeats until a round clicks nothing, at most EXPAND_ROUNDS times. The pause stands before the
// test, which gives the last round time to settle too.
ordered_json NeetCodeProvider::_extract_list(Page& page, const std::string& url) {
    open_site_page(page, SITE, url, WaitUntil::NetworkIdle, NEETCODE_LIST_TIMEOUT);
    _pause(page, waits_.list_settle);
    for (int round = 0; round < EXPAND_ROUNDS; ++round) {
        ordered_json clicks = page.evaluate(page_script(EXPAND_ACCORDIONS_JS));
        _pause(page, waits_.expand_round);
        if (!clicks.is_number() || clicks.get<double>() <= 0) break;
    }
    ordered_json rows = page.evaluate(page_script(EXTRACT_ROWS_JS));
    // No rows at all is treated as a failure, since an empty result would otherwise look like a
    // list without problems. _sync records it as an error for this list and goes on to the next.
    if (!rows.is_array() || rows.empty())
        throw std::runtime_error("No problem rows found at " + url + " \u2014 page layout may have changed");
    return rows;
}

ordered_json NeetCodeProvider::_fetch_submissions_tab(Page& page, const std::string& slug) {
    // The status is kept, not tested here: it matters only if the Submissions tab fails to show
    // up.
    const int status = open_site_page(page, SITE, config::config().NEETCODE_ORIGIN + "/problems/" + slug + "/question",
                                      WaitUntil::DomContentLoaded, NEETCODE_NAV_TIMEOUT);
    try {
        page.wait_for_text_visible("Submissions", SUBMISSIONS_VISIBLE_TIMEOUT);
        page.click_text("Submissions", SUBMISSIONS_CLICK_TIMEOUT);
    } catch (const BrowserClosed&) {
        throw;
    } catch (const BrowserStopped&) {
        throw;
    } catch (const BrowserError&) {
        // A page the site refused (no such problem, not allowed) shows no history at
        // all: nothing read from it is no history read.
        if (status >= 400) throw std::runtime_error("NeetCode answered its page with HTTP " + std::to_string(status));
        return ordered_json::array();  // no tab to be seen: no rows, and no error
    }
    // Rows may appear some time after the click, so an empty tab is looked at up to 12 times, 200
    // ms apart by default, about 2.4 seconds of pauses. A tab still empty then counts as a history
    // read with no submissions, not as an error.
    for (int attempt = 0; attempt < TAB_TRIES; ++attempt) {
        ordered_json rows = page.evaluate(page_script(SUBMISSIONS_TAB_JS));
        if (rows.is_array() && !rows.empty()) {
            // The tab may still be filling in: read it once more after a moment.
            _pause(page, waits_.tab_settle);
            ordered_json again = page.evaluate(page_script(SUBMISSIONS_TAB_JS));
            // The second read replaces the first, but if it comes back empty the rows already seen
            // are kept.
            return again.is_array() && !again.empty() ? again : rows;
        }
        _pause(page, waits_.tab_poll);
    }
    return ordered_json::array();
}

void NeetCodeProvider::_save_discovery(const std::vector<CapturedPayload>& captured, std::vector<std::string>& notes) {
    try {
        fs::create_directories(discovery_dir_);
        ordered_json out = ordered_json::array();
        for (const auto& [url, body] : captured) {
            if (_secret_url(url)) continue;  // sign-in traffic stays out of files on disk
            ordered_json entry;
            entry["url"] = url;
            entry["body"] = body;
            out.push_back(std::move(entry));
        }
        const std::string name = "sync-" + _discovery_stamp() + ".json";
        {
            std::ofstream file(discovery_dir_ / name, std::ios::binary | std::ios::trunc);
            // Output is plain ASCII, and invalid UTF-8 in a body is replaced; the default handler
            // would throw and lose the whole file.
            file << out.dump(1, ' ', true, ordered_json::error_handler_t::replace);
            // Closing flushes the buffer, so the test after it also catches a write that fails
            // late, such as on a full disk. The note is added only once the file is complete.
            file.close();
            if (!file) return;
        }
        notes.push_back("Saved " + std::to_string(out.size()) + " captured API payloads to " + name +
                        " for inspection.");
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(discovery_dir_)) {
            const std::string n = entry.path().filename().string();
            // The prefix and the ending take 10 characters together, so a longer name has
            // something between them and the two cannot overlap. Files with other names are never
            // deleted.
            if (n.rfind("sync-", 0) == 0 && n.size() > 10 && n.compare(n.size() - 5, 5, ".json") == 0) files.push_back(n);
        }
        std::sort(files.begin(), files.end());
        // Deletes from the oldest end: with 12 files, places 0 and 1 go and 10 stay. Adding to i
        // avoids the subtraction size - 10, which would wrap around to a huge unsigned number when
        // there are fewer than 10 files.
        for (size_t i = 0; i + DISCOVERY_FILES_KEPT < files.size(); ++i) {
            std::error_code ec;
            fs::remove(discovery_dir_ / files[i], ec);
        }
    } catch (const std::exception&) {
        // A discovery file is for inspection only; the sync goes on without it.
    }
}

// A slug enters history_fetched only after its rows were read and stored, so a slug missing there
// still has to be read. An empty history counts as fetched. The stop handlers come before the
// general one, so a stop is not counted as an unread history.
bool NeetCodeProvider::_read_histories(Page& page, const std::vector<std::string>& slugs,
                                       const ProgressCallback& progress, SyncResult& result) {
    bool stopped = false;
    size_t unread = 0;  // failed, or never tried because the site went away
    std::string why;    // the cause shown for them
    // The progress line names each problem as the list page titled it; a slug (made for
    // addresses) only when the lists did not show the problem.
    std::map<std::string, std::string, std::less<>> titles;
    for (const auto& p : result.problems)
        if (!p.title.empty()) titles.emplace(p.slug, p.title);
    for (size_t i = 0; i < slugs.size(); ++i) {
        const std::string& slug = slugs[i];
        std::string detail = slug;
        if (auto t = titles.find(slug); t != titles.end())
            detail = t->second;
        else
            std::replace(detail.begin(), detail.end(), '-', ' ');
        try {
            report(progress, FETCHING_HISTORY, static_cast<int64_t>(i + 1), static_cast<int64_t>(slugs.size()), detail);
            auto subs = tab_rows_to_submissions(_fetch_submissions_tab(page, slug), slug);
            for (auto& s : subs) result.submissions.push_back(std::move(s));
            result.history_fetched.push_back(slug);
        } catch (const SyncCancelled&) {
            stopped = true;
            break;
        } catch (const BrowserStopped&) {
            stopped = true;
            break;
        } catch (const SiteUnreachable& e) {
            // Each further page would fail the same way, a time-out only more slowly.
            unread += slugs.size() - i;
            why = std::string(SITE) + " could not be reached (" + e.reason + ")";
            break;
        } catch (const std::exception& e) {
            // Only the first failure supplies the cause; later ones just raise the count. A final
            // full stop is removed because the error text adds its own, and `why` cannot be empty
            // here as it starts with the slug and a colon.
            if (unread++ == 0) {
                why = slug + ": " + e.what();
                if (why.back() == '.') why.pop_back();
            }
        }
    }
    // Without requested slugs there is nothing to report, so neither a note nor an error is added.
    if (slugs.empty()) return stopped;
    std::string note = "Fetched submission history for " + std::to_string(result.history_fetched.size()) + "/" +
                       std::to_string(slugs.size()) + " problems from the Submissions tab.";
    if (stopped) note += " Stopped by user; already-fetched history was kept.";
    result.discovery_notes.push_back(std::move(note));
    if (unread > 0)
        result.errors.push_back("Could not read the submission history of " + std::to_string(unread) +
                                (unread == 1 ? " problem: " : " problems: ") + why + ". " +
                                (unread == 1 ? "It" : "They") + " will be read first at the next sync.");
    return stopped;
}

SyncResult NeetCodeProvider::sync(const std::vector<std::string>& target_lists, const SyncOptions& options) {
    // Held for the whole run, so a second caller waits here. The pause counter is reset under the
    // lock, so it cannot be cleared in the middle of another sync.
    std::lock_guard lock(lock_);
    paused_ms_ = 0;
    try {
        return _sync(target_lists, options);
    } catch (const BrowserStopped&) {
        // A stop request that ended a wait outside the histories, where a report would
        // have raised it a little later.
        throw SyncCancelled();
    }
}

SyncResult NeetCodeProvider::_sync(const std::vector<std::string>& target_lists, const SyncOptions& options) {
    const ProgressCallback& progress = options.progress;
    const std::string origin = config::config().NEETCODE_ORIGIN;
    SyncResult result;

    // Declared before the browser: the response listener appends to it until the
    // browser is closed.
    std::mutex captured_mutex;
    std::vector<CapturedPayload> captured;
    auto browser = _launch(options.headless, options.stop_requested);
    Page& page = browser->new_page();
    page.on_response(
        [origin](const std::string& url) {
            // Keeps responses whose address holds both "/api/" and the configured origin, which
            // leaves out the API traffic of other hosts.
            return url.find("/api/") != std::string::npos && url.find(origin) != std::string::npos;
        },
        [&](const std::string& url, const std::string& body) {
            // Parsing with exceptions turned off marks a body that is not JSON as discarded, so it
            // is skipped without an exception inside the listener.
            ordered_json decoded = ordered_json::parse(body, nullptr, false);
            if (decoded.is_discarded()) return;
            std::lock_guard guard(captured_mutex);
            captured.emplace_back(url, std::move(decoded));
        });

    report(progress, OPENING);
    open_site_page(page, SITE, origin + "/", WaitUntil::DomContentLoaded, NEETCODE_NAV_TIMEOUT);
    _pause(page, waits_.home_settle);

    result.profile = _check_auth(page, 5);
    // Ends before the lists are opened: without a login, every problem would look unsolved. The
    // result then holds just the error, and no discovery file is written.
    if (!result.profile.connected) {
        result.errors.push_back(NEETCODE_NOT_SIGNED_IN);
        browser->close();
        return result;
    }

    const auto urls = LIST_URLS();
    std::map<std::string, size_t> index;
    for (const auto& key : target_lists) {
        auto url = urls.find(key);
        if (url == urls.end()) {
            result.errors.push_back("Unknown list '" + key + "' \u2014 skipped.");
            continue;
        }
        report(progress, "Reading the " + key + " practice page\u2026");
        try {
            auto problems = rows_to_problems(_extract_list(page, url->second), key);
            int64_t solved = 0;
            for (const auto& p : problems) solved += p.solved ? 1 : 0;
            result.discovery_notes.push_back(key + ": extracted " + std::to_string(problems.size()) + " problems (" +
                                             std::to_string(solved) + " solved).");
            // Merging starts only after the whole list was read and counted, so a list that fails
            // to load or parse adds no problems. The solved count in the note is that of this list
            // alone, before merging.
            for (auto& p : problems) _merge(result.problems, index, std::move(p));
        } catch (const SyncCancelled&) {
            throw;
        } catch (const BrowserStopped&) {
            throw;
        } catch (const SiteUnreachable&) {
            throw;  // nothing more can be read
        } catch (const std::exception& e) {
            result.errors.push_back("Failed to extract " + key + ": " + e.what());
        }
    }

    // Without backfill_slugs no history is read. A stop in here does not throw, so the steps below
    // still run on what was collected.
    result.stopped = _read_histories(
        page, options.backfill_slugs ? *options.backfill_slugs : std::vector<std::string>{}, progress, result);

    // The listener can go on appending while the browser is open, so the steps below work on a
    // copy taken under the lock.
    std::vector<CapturedPayload> payloads;
    {
        std::lock_guard guard(captured_mutex);
        payloads = captured;
    }
    _save_discovery(payloads, result.discovery_notes);

    // Searches the full copy, including responses that _save_discovery left out of its file.
    for (const auto& [url, body] : payloads)
        for (auto& s : try_extract_submissions(body)) result.submissions.push_back(std::move(s));
    if (!result.submissions.empty())
        result.discovery_notes.push_back("Recognized " + std::to_string(result.submissions.size()) +
                                         " submission records in captured API traffic.");
    else
        result.discovery_notes.push_back(
            "No submission timestamps exposed by NeetCode in this sync \u2014 solved problems without local history "
            "will use first_seen_solved_at, never an invented date.");

    // The captured responses are searched first, since that needs no further request; the lookup
    // through the profile is only the fallback.
    auto repo = find_github_repo_url(payloads);
    // The GitHub API may take its time: a stopped run ends now and looks next time.
    if (!repo && !result.stopped) repo = _discover_github_repo(result.profile, options.stop_requested);
    if (repo) {
        result.github_repo_url = repo;
        result.discovery_notes.push_back("GitHub sync repo auto-detected: " + *repo);
    }
    browser->close();
    return result;
}

}  // namespace drillwise::providers
