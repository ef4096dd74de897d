// Stand-ins for the outside sites, served on loopback by the tests themselves: a
// NeetCode-like site (practice pages with collapsed sections, problem pages with a
// Submissions tab, /api/ responses, a Firebase sign-in record in IndexedDB written only
// while the test says the user is signed in), a LeetCode-like site (/graphql with
// userStatus and paged submissionList, /api/problems/all/, a session cookie set by the
// sign-in page) and a GitHub-REST-like API. Each keeps its state behind a lock, so a
// test may change it while a browser reads the site.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/config.h"
#include "app/providers/neetcode.h"
#include "support/loopback_site.h"

namespace drillwise::testing {

struct FixtureRow {
    std::string slug;
    std::string title;
    std::string difficulty;      // "Easy", "Medium", "Hard"
    std::optional<bool> solved;  // nullopt: the row has no checkbox
};

struct FixtureSection {
    std::string header;  // as shown, e.g. "Arrays & Hashing  1 / 2"
    std::vector<FixtureRow> rows;
    bool collapsed = true;  // rows appear only once its button is clicked
};

struct FixtureTabRow {
    std::string status;    // "Accepted", "Wrong Answer"
    std::string date;      // month/day/year as shown
    std::string language;  // "python"
};

class NeetCodeSite {
  public:
    NeetCodeSite();
    // Lets a held practice-list answer go (see hold_list_data).
    ~NeetCodeSite();
    std::string origin() const { return site_->origin(); }
    // The site goes away (connections are refused) and comes back on the same address.
    void go_down() { site_->go_down(); }
    void come_back() { site_->come_back(); }

    void set_signed_in(bool signed_in);
    // The Firebase user record (displayName, email, providerData ...) written when signed in.
    void set_user(nlohmann::json user);
    void set_list(const std::string& key, std::vector<FixtureSection> sections);
    void set_tab(const std::string& slug, std::vector<FixtureTabRow> rows);
    // The body of /api/github/status (the GitHub account record); null: not served.
    void set_github_status(nlohmann::json body);
    // The body of /api/user/submissions, fetched by every problem page; null: not served.
    void set_submissions_api(nlohmann::json body);
    // The slugs of the problem pages served, in order.
    std::vector<std::string> problem_pages() const;
    // While held, a practice list's rows are not sent (its page waits for them).
    void hold_list_data(bool held);
    // How many practice-list answers are being held back now.
    int list_data_held() const;
    // The status problem pages are answered with (a gateway whose site is down answers
    // 502); 200 by default.
    void set_problem_page_status(int status) { problem_status_ = status; }
    // Called with the slug on the site's thread before a Submissions tab's rows are
    // sent (it may take its time: the rows wait for it).
    void on_tab_request(std::function<void(const std::string& slug)> hook);
    // A pause before each Submissions tab's rows are sent (a slow site).
    void set_tab_delay(std::chrono::milliseconds delay) { tab_delay_ms_ = static_cast<int>(delay.count()); }

  private:
    mutable std::mutex mutex_;
    bool signed_in_ = false;
    nlohmann::json user_;
    std::map<std::string, std::vector<FixtureSection>> lists_;
    std::map<std::string, std::vector<FixtureTabRow>> tabs_;
    nlohmann::json github_status_;
    nlohmann::json submissions_api_;
    std::vector<std::string> problem_pages_;
    bool list_held_ = false;
    int list_waiting_ = 0;
    std::condition_variable list_released_;
    std::function<void(const std::string&)> tab_hook_;
    std::atomic<int> problem_status_{200};
    std::atomic<int> tab_delay_ms_{0};
    std::unique_ptr<LoopbackSite> site_;
};

struct FixtureLeetProblem {
    std::string slug;
    std::string title;
    std::optional<std::string> status;  // "ac", "notac" or none
    int level = 1;
};

struct FixtureLeetSubmission {
    int64_t id = 0;
    std::string slug;
    std::string status_display;  // "Accepted", "Wrong Answer"
    int64_t timestamp = 0;       // epoch seconds; 0: none
    std::string lang = "python3";
};

class LeetCodeSite {
  public:
    LeetCodeSite();
    std::string origin() const { return site_->origin(); }

    // Whether the sign-in page signs the browser in (sets the session cookie), as a user
    // finishing the sign-in by hand would.
    void set_login_allowed(bool allowed, const std::string& username = "lc_user");
    // Ends every session: the site no longer recognises any cookie.
    void revoke_sessions();
    void set_problems(std::vector<FixtureLeetProblem> problems);
    void set_problem_list_fails(bool fails);
    // Newest first, as the site returns them.
    void set_submissions(std::vector<FixtureLeetSubmission> submissions);
    // The site goes away (connections are refused).
    void go_down() { site_->go_down(); }
    // How many submissionList pages were served.
    int submission_pages_served() const { return pages_served_; }
    void reset_counters() { pages_served_ = 0; }

  private:
    bool _signed_in(const std::string& cookie_header) const;

    mutable std::mutex mutex_;
    bool login_allowed_ = false;
    std::string username_ = "lc_user";
    std::string session_token_ = "s1";
    std::vector<FixtureLeetProblem> problems_;
    bool list_fails_ = false;
    std::vector<FixtureLeetSubmission> submissions_;
    std::atomic<int> pages_served_{0};
    std::unique_ptr<LoopbackSite> site_;
};

class GitHubApi {
  public:
    GitHubApi();
    std::string origin() const { return site_->origin(); }
    void set_user(const std::string& id, const std::string& login);
    void set_repos(const std::string& login, nlohmann::json repos);
    int hits() const { return hits_; }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> logins_;
    std::map<std::string, nlohmann::json> repos_;
    std::atomic<int> hits_{0};
    std::unique_ptr<LoopbackSite> site_;
};

// Points the process configuration's site origins at the fixtures (any may be empty to
// keep the configured one) and makes every browser headless; restores it on destruction.
class SiteConfig {
  public:
    SiteConfig(const std::string& neetcode, const std::string& leetcode, const std::string& github_api,
               const std::string& github_web = "https://github.com");
    ~SiteConfig();
    SiteConfig(const SiteConfig&) = delete;

  private:
    config::Config previous_;
};

// Waits of the NeetCode provider short enough for the loopback fixture site, long enough
// for a loaded machine's Chromium.
providers::NeetCodeWaits fast_neetcode_waits();

// A NeetCode user record with a GitHub identity.
nlohmann::json neetcode_user(const std::string& display_name, const std::string& email,
                             const std::string& github_uid = "");

}  // namespace drillwise::testing
