/*
 * Drives a browser on a saved profile to read a user's login, problem statuses and submission
 * history from LeetCode. A session launches the browser, opens a page of the site and runs a login
 * check in it; a fetch goes on only when that check passes, because the later scripts read data as
 * the signed-in user. The scripts answer with loosely typed JSON, which small helpers turn into
 * text, times and levels, leaving a value absent when it does not fit. Sessions share the profile
 * folder and take no lock, so callers must keep them apart.
 */
#include "app/providers/leetcode.h"

#include "app/config.h"
#include "app/providers/page_scripts.h"
#include "app/providers/site_reach.h"
#include "app/unicode_text.h"
#include "platform/browser/browser.h"

namespace drillwise::providers {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using platform::browser::Browser;
using platform::browser::BrowserStopped;
using platform::browser::Page;
using platform::browser::WaitUntil;
using Clock = std::chrono::steady_clock;

const char* const SITE = "LeetCode";

// Accepts a string or a whole number, so an id sent as 123 or as "123" gives the same text. A
// missing key, a null, a boolean, a fraction or a non-object gives nullopt, and the caller picks
// the fallback.
std::optional<std::string> _text(const ordered_json& obj, const char* key) {
    if (!obj.is_object() || !obj.contains(key)) return std::nullopt;
    const auto& v = obj[key];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
    return std::nullopt;
}

// LeetCode's submission time: whole seconds since the epoch (a number or its text);
// missing or 0 means no time.
std::optional<DateTime> _instant(const ordered_json& v) {
    int64_t seconds = 0;
    if (v.is_number_integer() || v.is_number_unsigned()) {
        seconds = v.get<int64_t>();
    } else if (v.is_number_float()) {
        seconds = static_cast<int64_t>(v.get<double>());
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        // The length limit keeps std::stoll in range, since twelve digits fit in 64 bits. The
        // empty test is needed as well, because find_first_not_of also reports npos for an empty
        // string.
        if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 12) return std::nullopt;
        seconds = std::stoll(s);
    } else {
        return std::nullopt;
    }
    // The upper bound also keeps the multiplication by US_PER_SECOND within 64 bits.
    if (seconds <= 0 || seconds > 253402300799) return std::nullopt;  // up to the year 9999
    return DateTime::from_utc_us(seconds * US_PER_SECOND);
}

}  // namespace

std::optional<std::string> LEVELS(int64_t level) {
    switch (level) {
        case 1: return "Easy";
        case 2: return "Medium";
        case 3: return "Hard";
        default: return std::nullopt;
    }
}

std::string _norm_title(const std::string& title) {
    std::string out;
    const std::string lower = text::lower(title);
    // The offsets belong to the lower-cased copy, not to title, since changing case can change a
    // character's length in UTF-8.
    text::for_each_code_point(lower, [&](char32_t cp, size_t begin, size_t length) {
        if (text::is_letter_or_digit(cp)) out.append(lower, begin, length);
    });
    return out;
}

LeetCodeProvider::LeetCodeProvider() : LeetCodeProvider(config::config().LEETCODE_PROFILE_DIR) {}

LeetCodeProvider::LeetCodeProvider(fs::path profile_dir, LeetCodeWaits waits)
    : profile_dir_(std::move(profile_dir)), waits_(waits) {}

std::unique_ptr<Browser> LeetCodeProvider::_launch(bool headless, const StopCheck& stop) {
    platform::browser::LaunchOptions options;
    options.stop = stop;
    options.executable = config::config().BROWSER;
    options.user_data_dir = profile_dir_;
    // The configuration can hide a window that was asked for, but cannot make a headless request
    // visible.
    options.headless = headless || config::config().BROWSER_HEADLESS;
    options.width = 1280;
    options.height = 900;
    return Browser::launch(options);  // Google Chrome, else Chromium; a missing one raises
}

// A script failure other than a stop request reads as not signed in. A login without a username
// still counts as connected.
UserProfile LeetCodeProvider::_check_auth(Page& page) {
    UserProfile profile;
    ordered_json status;
    try {
        status = page.evaluate(page_script(LEETCODE_USER_STATUS_JS));
    } catch (const BrowserStopped&) {
        throw;  // a stop request, not an answer about the login
    } catch (const std::exception&) {
        return profile;
    }
    // Only the JSON boolean true passes; the text "true" or the number 1 does not.
    if (!status.is_object() || !status.contains("isSignedIn") || status["isSignedIn"] != true) return profile;
    profile.connected = true;
    auto name = _text(status, "username");
    if (name && !name->empty()) profile.username = *name;
    return profile;
}

bool LeetCodeProvider::is_connected() { return get_profile().connected; }

UserProfile LeetCodeProvider::get_profile() {
    auto browser = _launch(true);
    Page& page = browser->new_page();
    open_site_page(page, SITE, config::config().LEETCODE_ORIGIN + "/", WaitUntil::DomContentLoaded,
                   LEETCODE_NAV_TIMEOUT);
    // Navigation returns at DOM content, when the page's own scripts may still be running, so the
    // login check waits a little.
    page.wait(waits_.home_settle);
    UserProfile profile = _check_auth(page);
    browser->close();
    return profile;
}

UserProfile LeetCodeProvider::connect_interactive(int timeout_seconds) {
    auto browser = _launch(false);
    Page& page = browser->new_page();
    open_site_page(page, SITE, config::config().LEETCODE_ORIGIN + "/accounts/login/", WaitUntil::DomContentLoaded,
                   LEETCODE_NAV_TIMEOUT);
    UserProfile profile;
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    // The deadline is tested only between rounds, so the last check and pause may run past it, and
    // a timeout of 0 makes no check at all. The pause comes before the connected test: a login
    // just seen keeps the window open for one more interval, and closing the window during it does
    // not lose that login.
    while (Clock::now() < deadline) {
        profile = _check_auth(page);
        try {
            page.wait(waits_.connect_poll);
        } catch (const std::exception&) {
            break;  // the user closed the window
        }
        if (profile.connected) break;
    }
    browser->close();
    return profile;
}

void LeetCodeProvider::disconnect() {
    std::error_code ec;
    fs::remove_all(profile_dir_, ec);
}

LeetCodeData LeetCodeProvider::fetch(const FetchOptions& options) {
    try {
        return _fetch(options);
    } catch (const BrowserStopped&) {
        // A stop request that ended a wait, where a report would have raised it later.
        throw SyncCancelled();
    }
}

LeetCodeData LeetCodeProvider::_fetch(const FetchOptions& options) {
    LeetCodeData data;
    auto browser = _launch(options.headless, options.stop_requested);
    Page& page = browser->new_page();
    report(options.progress, "Opening LeetCode\u2026");
    open_site_page(page, SITE, config::config().LEETCODE_ORIGIN + "/", WaitUntil::DomContentLoaded,
                   LEETCODE_NAV_TIMEOUT);
    page.wait(waits_.home_settle);

    data.profile = _check_auth(page);
    if (!data.profile.connected) {
        data.errors.push_back(LEETCODE_SESSION_EXPIRED);
        browser->close();
        return data;
    }

    report(options.progress, "Reading your solved problems\u2026");
    ordered_json list = page.evaluate(page_script(LEETCODE_PROBLEM_LIST_JS));
    // An unreadable list is recorded as an error but does not end the fetch; the submission
    // history is still read.
    if (!list.is_array()) {
        data.errors.push_back(LEETCODE_LIST_UNREADABLE);
    } else {
        for (const auto& item : list) {
            if (!item.is_object()) continue;
            LeetCodeProblem p;
            p.slug = _text(item, "slug").value_or("");
            p.title = _text(item, "title").value_or("");
            // A status other than "ac", such as null, leaves the problem listed but unsolved.
            p.solved = item.contains("status") && item["status"] == "ac";
            if (item.contains("level") && item["level"].is_number_integer()) p.difficulty = LEVELS(item["level"].get<int64_t>());
            data.problems.push_back(std::move(p));
        }
    }

    for (int64_t page_no = 0; page_no < options.max_submission_pages; ++page_no) {
        report(options.progress, "Importing submission history\u2026", 0, 0,
               std::to_string(data.submissions.size()) + " submissions \u00b7 page " + std::to_string(page_no + 1));
        ordered_json answer;
        try {
            // The script takes an offset in submissions, not a page number: pages 0, 1 and 2 ask
            // for offsets 0, 20 and 40.
            answer = page.evaluate(page_script(LEETCODE_SUBMISSION_PAGE_JS) + "(" +
                                   std::to_string(page_no * LEETCODE_PAGE_SIZE) + ")");
        } catch (const BrowserStopped&) {
            throw;
        } catch (const std::exception& e) {
            // A failed page ends the paging but keeps the problems and the submissions of the
            // earlier pages.
            data.errors.push_back("Submission history page " + std::to_string(page_no) + " failed: " + e.what());
            break;
        }
        if (!answer.is_object() || !answer.contains("submissions") || !answer["submissions"].is_array() ||
            answer["submissions"].empty())
            break;
        std::optional<DateTime> oldest;
        for (const auto& s : answer["submissions"]) {
            if (!s.is_object()) continue;
            RemoteSubmission sub;
            sub.problem_slug = _text(s, "titleSlug").value_or("");
            sub.external_id = "lc:" + _text(s, "id").value_or("");
            sub.submitted_at = s.contains("timestamp") ? _instant(s["timestamp"]) : std::nullopt;
            // Rows come newest first, so the last row with a time is the oldest of the page. Rows
            // without a time leave the value as it was.
            if (sub.submitted_at) oldest = sub.submitted_at;
            sub.status = s.contains("statusDisplay") && s["statusDisplay"] == "Accepted" ? "accepted" : "failed";
            if (s.contains("lang") && s["lang"].is_string()) sub.language = s["lang"].get<std::string>();
            sub.source = SOURCE_LEETCODE;
            data.submissions.push_back(std::move(sub));
        }
        if (!answer.contains("hasNext") || answer["hasNext"] != true) break;
        // Tested after the whole page is stored, so rows older than stop_before can be among the
        // results. With a limit of 10 June, a page ending on 9 June is the last one read; a page
        // ending exactly at the limit, or holding no times, lets paging go on.
        if (options.stop_before && oldest && *oldest < *options.stop_before) break;
    }
    browser->close();
    return data;
}

}  // namespace drillwise::providers
