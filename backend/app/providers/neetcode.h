// The NeetCode provider: the only part of the system that talks to the NeetCode site. It
// drives a real Chrome or Chromium on a persistent profile that the user signs into by
// hand (no password or token ever passes through here), reads the practice-list pages
// and Submissions tabs with the in-page scripts (page_scripts.h), records the site's own
// API responses seen on the way, and finds the user's GitHub sync repository.
//
// Thread safety: one process-wide lock per provider object (the provider lock) is held for
// the whole of get_profile, connect_interactive and sync, so at most one browser session
// uses the profile at a time; a second caller waits.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/providers/base.h"
#include "app/providers/neetcode_parsers.h"

namespace drillwise::platform::browser {
class Browser;
class Page;
}  // namespace drillwise::platform::browser

namespace drillwise::providers {

// The fixed pauses of a NeetCode session. The defaults are the production values; tests
// shorten them (the time-outs, which only bound waits, stay as they are).
struct NeetCodeWaits {
    std::chrono::milliseconds home_settle{2000};     // sync: after the home page's DOM content
    std::chrono::milliseconds auth_retry{1500};      // between tries of the login check
    std::chrono::milliseconds list_settle{1500};     // after a practice page went network idle
    std::chrono::milliseconds expand_round{700};     // after each round of section expansion
    std::chrono::milliseconds tab_settle{250};       // after the Submissions tab first shows rows
    std::chrono::milliseconds tab_poll{200};         // between looks at an empty Submissions tab
    std::chrono::milliseconds connect_settle{4000};  // sign-in window: after the home page
    std::chrono::milliseconds connect_poll{2000};    // sign-in window: between login checks
    std::chrono::milliseconds connect_done{3000};    // sign-in window: after the login was seen
};

// Time-outs of the NeetCode session.
inline constexpr std::chrono::milliseconds NEETCODE_NAV_TIMEOUT{45'000};
inline constexpr std::chrono::milliseconds NEETCODE_LIST_TIMEOUT{60'000};
inline constexpr std::chrono::milliseconds SUBMISSIONS_VISIBLE_TIMEOUT{6'000};
inline constexpr std::chrono::milliseconds SUBMISSIONS_CLICK_TIMEOUT{3'000};
inline constexpr int EXPAND_ROUNDS = 6;
inline constexpr int TAB_TRIES = 12;
inline constexpr size_t DISCOVERY_FILES_KEPT = 10;

// The error of a sync that finds nobody signed in.
inline constexpr const char* NEETCODE_NOT_SIGNED_IN =
    "Not signed in to NeetCode in the local browser profile. Solved-status data would be empty \u2014 connect first.";

// The practice-list page of each known list key on the configured NeetCode origin.
std::map<std::string, std::string> LIST_URLS();

class NeetCodeProvider : public ProgressProvider {
  public:
    // The profile and discovery folders of the configuration (BROWSER_PROFILE_DIR,
    // DISCOVERY_DIR).
    NeetCodeProvider();
    NeetCodeProvider(std::filesystem::path profile_dir, std::filesystem::path discovery_dir, NeetCodeWaits waits = {});

    // get_profile().connected.
    bool is_connected() override;
    // Opens the profile headless, loads the home page (network idle, 45 s) and runs the
    // login check (5 tries). Raises SiteUnreachable when the site cannot be reached and
    // platform::browser::BrowserError when the browser cannot be started.
    UserProfile get_profile();
    // connect_interactive(300).
    UserProfile connect_interactive() override;
    // Opens a visible window on the home page (headless under DRILLWISE_BROWSER_HEADLESS)
    // and checks for a login every 2 s until one is seen or `timeout_seconds` passed.
    // Never raises: any failure (the user closed the window) ends the wait, and the last
    // profile seen is returned.
    UserProfile connect_interactive(int timeout_seconds);
    // Deletes the profile folder with everything in it, if it exists.
    void disconnect() override;
    // Reads `target_lists` and the Submissions tabs of options.backfill_slugs. Returns
    // provider-level problems as the result's errors: histories that could not be read
    // (left out of history_fetched) become one error that counts them and says why,
    // and a site that goes away ends the histories there. A stop request during the
    // submission histories ends that loop, keeps what was read and marks the result
    // stopped; at any other report, or while any wait runs (options.stop_requested), it
    // raises SyncCancelled. Raises SiteUnreachable when the home or list page cannot
    // be reached, and BrowserError when the browser cannot be started.
    SyncResult sync(const std::vector<std::string>& target_lists, const SyncOptions& options) override;

    const std::filesystem::path& profile_dir() const { return profile_dir_; }
    const std::filesystem::path& discovery_dir() const { return discovery_dir_; }
    // The time the last sync spent in its fixed pauses (not in page loads or scripts).
    std::chrono::milliseconds paused_in_last_sync() const { return std::chrono::milliseconds(paused_ms_.load()); }

    // The steps, public for tests.
    std::unique_ptr<platform::browser::Browser> _launch(bool headless, const StopCheck& stop = {});
    UserProfile _check_auth(platform::browser::Page& page, int retries = 5);
    nlohmann::ordered_json _extract_list(platform::browser::Page& page, const std::string& url);
    nlohmann::ordered_json _fetch_submissions_tab(platform::browser::Page& page, const std::string& slug);
    // Writes the discovery file of `captured` (responses whose URL mentions a token,
    // auth or credential left out), adds the note naming it, and keeps only the newest
    // DISCOVERY_FILES_KEPT files. Failures are swallowed and leave no note.
    void _save_discovery(const std::vector<CapturedPayload>& captured, std::vector<std::string>& notes);

  private:
    SyncResult _sync(const std::vector<std::string>& target_lists, const SyncOptions& options);
    // Reads the Submissions tab of each slug into `result` (submissions, history_fetched,
    // the note, and one error for the histories not read). Returns whether the user's
    // stop request ended the loop.
    bool _read_histories(platform::browser::Page& page, const std::vector<std::string>& slugs,
                         const ProgressCallback& progress, SyncResult& result);
    // A fixed pause on the page, counted for paused_in_last_sync.
    void _pause(platform::browser::Page& page, std::chrono::milliseconds duration);

    std::filesystem::path profile_dir_;
    std::filesystem::path discovery_dir_;
    NeetCodeWaits waits_;
    std::mutex lock_;
    std::atomic<int64_t> paused_ms_{0};
};

}  // namespace drillwise::providers
