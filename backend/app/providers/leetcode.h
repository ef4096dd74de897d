// The LeetCode provider: a second, alternative progress source. Same sign-in model as the
// NeetCode provider (a persistent browser profile the user signs into by hand), and all
// data is read by requests the signed-in page itself makes to LeetCode's own endpoints
// (the page scripts), so they carry the page's session. It returns site-shaped data;
// services/leetcode_sync.h maps it onto the study catalog.
//
// Thread safety: no lock of its own; the endpoints keep syncs apart.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/providers/base.h"

namespace drillwise::platform::browser {
class Browser;
class Page;
}  // namespace drillwise::platform::browser

namespace drillwise::providers {

// Fixed pauses of a LeetCode session; tests shorten them.
struct LeetCodeWaits {
    std::chrono::milliseconds home_settle{1500};   // after the home page's DOM content
    std::chrono::milliseconds connect_poll{2000};  // sign-in window: between login checks
};

inline constexpr std::chrono::milliseconds LEETCODE_NAV_TIMEOUT{45'000};
inline constexpr int LEETCODE_PAGE_SIZE = 20;
inline constexpr int DEFAULT_MAX_SUBMISSION_PAGES = 15;

inline constexpr const char* LEETCODE_SESSION_EXPIRED = "LeetCode session expired \u2014 reconnect in Settings.";
inline constexpr const char* LEETCODE_LIST_UNREADABLE = "Could not read LeetCode problem list.";

// One LeetCode problem as the site lists it.
struct LeetCodeProblem {
    std::string slug;
    std::string title;
    bool solved = false;
    std::optional<std::string> difficulty;  // "Easy", "Medium", "Hard" or absent
};

// The raw result of a fetch.
struct LeetCodeData {
    UserProfile profile;  // raw stays empty
    std::vector<LeetCodeProblem> problems;
    std::vector<RemoteSubmission> submissions;  // newest first, LeetCode slugs
    std::vector<std::string> errors;
};

// Difficulty level 1, 2, 3 as "Easy", "Medium", "Hard"; other levels give nullopt.
std::optional<std::string> LEVELS(int64_t level);

// Lower case, then only the letters and digits (any script): "Best Time to Buy and Sell
// Stock II" gives "besttimetobuyandsellstockii".
std::string _norm_title(const std::string& title);

// The options of a fetch.
struct FetchOptions {
    bool headless = true;
    int64_t max_submission_pages = DEFAULT_MAX_SUBMISSION_PAGES;
    std::optional<DateTime> stop_before;  // stop paging after a page older than this
    ProgressCallback progress;            // empty: report nowhere
    StopCheck stop_requested;             // empty: waits run to their bounds
};

class LeetCodeProvider {
  public:
    // The configuration's LEETCODE_PROFILE_DIR.
    LeetCodeProvider();
    explicit LeetCodeProvider(std::filesystem::path profile_dir, LeetCodeWaits waits = {});

    // get_profile().connected.
    bool is_connected();
    // Headless: the home page (DOM content, 45 s), a pause, one login check. Raises
    // SiteUnreachable when the site cannot be reached, platform::browser::BrowserError
    // when the browser fails.
    UserProfile get_profile();
    // A visible window (headless under DRILLWISE_BROWSER_HEADLESS) on the sign-in page,
    // checked every 2 s until a login is seen or `timeout_seconds` passed. A failure to
    // open the window or its page is raised; a window the user closes ends the wait.
    UserProfile connect_interactive(int timeout_seconds = 300);
    // Deletes the profile folder; failures are ignored.
    void disconnect();
    // Reads the login, the problem list with the user's status and up to
    // `max_submission_pages` pages of 20 submissions. Provider-level problems come back
    // in `errors`. A stop request raises SyncCancelled (nothing is kept), from a report
    // or at once from any wait (options.stop_requested). SiteUnreachable (the home page
    // cannot be reached) and failures of the browser itself propagate.
    LeetCodeData fetch(const FetchOptions& options);

    const std::filesystem::path& profile_dir() const { return profile_dir_; }

    // The steps, public for tests.
    std::unique_ptr<platform::browser::Browser> _launch(bool headless, const StopCheck& stop = {});
    UserProfile _check_auth(platform::browser::Page& page);

  private:
    LeetCodeData _fetch(const FetchOptions& options);

    std::filesystem::path profile_dir_;
    LeetCodeWaits waits_;
};

}  // namespace drillwise::providers
