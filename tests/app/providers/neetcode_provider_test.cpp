// The NeetCode provider with real Chromium against the NeetCode-like fixture site: signed
// out and signed in, a sync with collapsed sections, rows without checkboxes, Submissions
// tabs, captured API traffic and GitHub discovery; a stop request in the middle of the
// submission histories; histories the site did not serve; and the discovery files kept.
#include "app/providers/neetcode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/db.h"
#include "app/services/sync.h"
#include "app/services/sync_progress.h"
#include "support/browser_processes.h"
#include "support/practice_sites.h"
#include "support/sync_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::providers;
using namespace drillwise::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Five problems in three sections, the last two of them collapsed. The headings carry counters and
// a no-break space for the category cleaning, and Two Sum has no checkbox at all. Positions run on
// across the sections, so Daily Temperatures is at 4.
std::vector<FixtureSection> _list() {
    return {
        {"Arrays & Hashing\u00a0 1 / 3",
         {{"contains-duplicate", "Contains Duplicate", "Easy", true},
          {"valid-anagram", "Valid Anagram", "Easy", false},
          {"two-integer-sum", "Two Sum", "Easy", std::nullopt}},
         false},
        {"Two Pointers  1 / 1", {{"is-palindrome", "Valid Palindrome", "Easy", true}}, true},
        {"Stack  0 / 1", {{"daily-temperatures", "Daily Temperatures", "Medium", false}}, true},
    };
}

class NeetCodeProviderTest : public ::testing::Test {
  protected:
    // The site starts signed out; tests that need a session switch it on themselves.
    void SetUp() override {
        site_.set_list("neetcode150", _list());
        site_.set_user(neetcode_user("Sample User", "sample@example.com", "4242"));
    }
    // By now the test body has returned and its provider is destroyed, so an ended browser process
    // that nobody waited for would show up here.
    void TearDown() override { EXPECT_TRUE(zombie_children().empty()); }

    // Both folders lie in the test's own temporary directory, so each test begins with a fresh
    // browser profile and no discovery files.
    NeetCodeProvider provider() const {
        return NeetCodeProvider(data_.path() / "browser_profile", data_.path() / "discovery", fast_neetcode_waits());
    }

    TempDataDir data_;
    NeetCodeSite site_;
    GitHubApi github_;
    // Must stay below site_ and github_, since its initializer asks them for their origins and
    // members are built in the order of declaration. For the same reason it is destroyed before
    // them.
    SiteConfig sites_{site_.origin(), "", github_.origin(), "https://github.com"};
};

// Being signed out is an ordinary result and not an exception: the sync returns with no problems
// and exactly one error that gives the reason.
TEST_F(NeetCodeProviderTest, SignedOutReadsNothingAndSaysWhy) {
    auto nc = provider();
    EXPECT_FALSE(nc.get_profile().connected);
    SyncResult r = nc.sync({"neetcode150"}, {});
    EXPECT_FALSE(r.profile.connected);
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], NEETCODE_NOT_SIGNED_IN);
}

// One sync draws on several sources at once: the practice page for the problems, the Submissions
// tabs and the captured traffic for the history, and GitHub's API for the repository. The checks
// follow that order and end with the file of captured responses.
TEST_F(NeetCodeProviderTest, SignedInSyncReadsListsTabsTrafficAndFindsTheRepository) {
    site_.set_signed_in(true);
    // Two rows fall on the same day with different outcomes, so both ids end in 1 further down.
    site_.set_tab("contains-duplicate", {{"Accepted", "3/1/2026", "python"},
                                         {"Wrong Answer", "3/1/2026", "python"},
                                         {"Accepted", "2/27/2026", "cpp"}});
    site_.set_tab("is-palindrome", {{"Accepted", "1/5/2026", "java"}});
    // Submission records in the site's own API traffic, and its GitHub-status response
    // naming no repository: the REST API has to find it.
    site_.set_submissions_api({{"items", {{{"problemSlug", "valid-anagram"}, {"createdAt", 1767225600000LL},
                                           {"status", "AC"}, {"id", "rec-1"}}}}});
    // The id is the one given to the signed-in user in SetUp. It leads from the NeetCode profile
    // to a GitHub login, and the login to the repository list.
    github_.set_user("4242", "sample-user");
    github_.set_repos("sample-user", json::parse(R"([
        {"name": "neetcode-submissions", "fork": true, "html_url": "https://github.com/sample-user/fork"},
        {"name": "leetcode", "html_url": "https://github.com/sample-user/leetcode"}])"));

    auto nc = provider();
    UserProfile profile = nc.get_profile();
    EXPECT_TRUE(profile.connected);
    EXPECT_EQ(profile.username, "Sample User");
    EXPECT_EQ(profile.raw["githubUserId"], "4242");

    SyncOptions options;
    // No tab was set for valid-anagram, yet it is listed as fetched below: an empty history that
    // was read is not the same as one that could not be read.
    options.backfill_slugs = std::vector<std::string>{"contains-duplicate", "is-palindrome", "valid-anagram"};
    std::vector<std::string> phases;
    // Flattens each call into one string such as "phase|1/3|detail", so that whole steps can be
    // compared. The total is 0 as long as the amount of work is not known.
    options.progress = [&](const std::string& phase, int64_t current, int64_t total, const std::string& detail) {
        phases.push_back(phase + "|" + std::to_string(current) + "/" + std::to_string(total) + "|" + detail);
    };
    // The unknown list adds an error but does not keep the known one from being read.
    SyncResult r = nc.sync({"neetcode150", "nosuchlist"}, options);

    EXPECT_TRUE(r.profile.connected);
    ASSERT_EQ(r.errors, std::vector<std::string>{"Unknown list 'nosuchlist' \u2014 skipped."});
    ASSERT_EQ(r.problems.size(), 5u);  // the collapsed sections were opened
    EXPECT_EQ(r.problems[0].slug, "contains-duplicate");
    EXPECT_EQ(r.problems[0].category, "Arrays & Hashing");
    EXPECT_TRUE(r.problems[0].solved);
    EXPECT_EQ(r.problems[1].solved_source, SOURCE_NEETCODE_PRACTICE_PAGE);
    EXPECT_FALSE(r.problems[1].solved);
    EXPECT_EQ(r.problems[2].solved_source, std::nullopt);  // no checkbox: unknown
    EXPECT_EQ(r.problems[3].category, "Two Pointers");
    EXPECT_EQ(r.problems[4].list_positions.get("neetcode150"), 4);
    EXPECT_EQ(r.problems[4].difficulty, "Medium");
    EXPECT_EQ(r.problems[0].url, site_.origin() + "/problems/contains-duplicate/question?list=neetcode150");

    // Tab rows first, then the records recognised in the traffic.
    std::vector<std::string> ids;
    for (const auto& s : r.submissions) ids.push_back(s.external_id.value_or("-"));
    // The record rec-1 appears three times because each of the three problem pages asks the
    // submissions API. Repeats are not merged at this stage, so code that stores the result has to
    // cope with equal ids.
    EXPECT_EQ(ids, (std::vector<std::string>{"tab:contains-duplicate:2026-03-01:accepted:1",
                                             "tab:contains-duplicate:2026-03-01:failed:1",
                                             "tab:contains-duplicate:2026-02-27:accepted:1",
                                             "tab:is-palindrome:2026-01-05:accepted:1", "rec-1", "rec-1", "rec-1"}));
    EXPECT_EQ(r.history_fetched, (std::vector<std::string>{"contains-duplicate", "is-palindrome", "valid-anagram"}));
    EXPECT_EQ(r.github_repo_url, "https://github.com/sample-user/leetcode");

    auto has_note = [&](const std::string& text) {
        return std::find(r.discovery_notes.begin(), r.discovery_notes.end(), text) != r.discovery_notes.end();
    };
    EXPECT_TRUE(has_note("neetcode150: extracted 5 problems (2 solved)."));
    EXPECT_TRUE(has_note("Fetched submission history for 3/3 problems from the Submissions tab."));
    EXPECT_TRUE(has_note("Recognized 7 submission records in captured API traffic."));
    EXPECT_TRUE(has_note("GitHub sync repo auto-detected: https://github.com/sample-user/leetcode"));
    EXPECT_EQ(phases.front(), "Opening NeetCode\u2026|0/0|");
    // Searched for and not expected at a fixed index, since other steps may be reported in
    // between. The detail is the problem's title, not its slug.
    EXPECT_NE(std::find(phases.begin(), phases.end(), "Fetching submission history\u2026|1/3|Contains Duplicate"),
              phases.end());

    // The discovery file holds the captured responses.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(data_.path() / "discovery")) files.push_back(e.path());
    // One sync writes one file, however many responses it captured.
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0]);
    json saved = json::parse(in);
    ASSERT_TRUE(saved.is_array());
    ASSERT_EQ(saved.size(), 4u);  // the list's data, then the submissions API of three problem pages
    EXPECT_EQ(saved[0]["url"], site_.origin() + "/api/lists/neetcode150");
    // Index 1 is the first problem page's API response, stored whole under "body".
    EXPECT_EQ(saved[1]["body"]["items"][0]["id"], "rec-1");
}

TEST_F(NeetCodeProviderTest, ElevenSyncsLeaveTenDiscoveryFilesAndSecretsStayOut) {
    site_.set_signed_in(true);
    // A list with a single problem keeps the eleven syncs short.
    site_.set_list("blind75", {{"Arrays", {{"contains-duplicate", "Contains Duplicate", "Easy", true}}, false}});
    // The GitHub-status response names the repository; a revoked one is passed over.
    site_.set_github_status({{"data", {{"accounts", {{{"repoUrl", "https://github.com/x/old"}, {"tokenRevoked", true}},
                                                     {{"repoUrl", "https://github.com/x/neetcode-submissions"}}}}}}});
    // The file names come from this clock and go down to the second. Moving it on by a minute
    // after each sync gives every file its own name and makes the order predictable.
    FixedClock clock(iso("2026-12-13T13:05:00+00:00"));
    auto nc = provider();
    for (int i = 0; i < 11; ++i) {
        SyncResult r = nc.sync({"blind75"}, {});
        // errors[0] is read only when the assertion fails, and then there is at least one entry.
        ASSERT_TRUE(r.errors.empty()) << r.errors[0];
        EXPECT_EQ(r.github_repo_url, "https://github.com/x/neetcode-submissions");
        clock.advance_seconds(60);
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data_.path() / "discovery")) names.push_back(e.path().filename());
    // A directory is listed in no particular order. The time stamps have a fixed width, so sorting
    // by name also sorts by age.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 10u);
    // The syncs ran from 13:05 to 13:15, which makes eleven files; the one from 13:05 is missing.
    EXPECT_EQ(names.front(), "sync-20261213T130600Z.json");  // the oldest one went
    EXPECT_EQ(names.back(), "sync-20261213T131500Z.json");
    EXPECT_EQ(github_.hits(), 0);  // found in the traffic: no REST lookup

    // Responses from addresses naming a token, auth or credential are not written.
    std::vector<CapturedPayload> captured = {{site_.origin() + "/api/Auth/session", {{"secret", 1}}},
                                             {site_.origin() + "/api/list", {{"n", 2}}}};
    std::vector<std::string> notes;
    // Called directly, to control what was captured. "Auth" with a capital letter is caught too,
    // so one of the two responses is written. The clock moved on after the last sync, hence 13:16
    // in the name.
    nc._save_discovery(captured, notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Saved 1 captured API payloads to sync-20261213T131600Z.json for inspection.");
}

// Goes through run_sync with a real database, to see what a stop leaves behind: the two histories
// read before it are stored, and the other two stay open for a later sync.
TEST_F(NeetCodeProviderTest, AStopDuringTheHistoriesKeepsWhatWasFetched) {
    site_.set_signed_in(true);
    const std::vector<std::string> slugs = {"contains-duplicate", "valid-anagram", "is-palindrome", "daily-temperatures"};
    auto conn = data_.connect();
    db::set_setting(conn, "target_list", "neetcode150");
    // Above the four problems here, so that only the stop can cut the run short, not this limit.
    db::set_setting(conn, "backfill_per_sync", "10");
    int i = 0;
    for (const auto& slug : slugs) {
        // The position is taken before i goes up and the day in the next line after it, so the
        // first problem has position 0 and the date 3/1/2026, the last position 3 and 3/4/2026.
        add_progress(conn, add_problem(conn, slug, "{\"neetcode150\": " + std::to_string(i++) + "}"), true);
        site_.set_tab(slug, {{"Accepted", "3/" + std::to_string(i) + "/2026", "python"}});
    }
    // Commits the problems and their progress before the run begins, so the sync's own
    // transactions start from stored rows.
    conn.commit();

    // Stop while the third history is being read (its tab's rows are slow to come):
    // that read is left at once.
    site_.on_tab_request([third = slugs[2]](const std::string& slug) {
        // The first two tabs are answered without delay, so their histories are complete when the
        // stop arrives.
        if (slug != third) return;
        // The stop is requested through the same shared progress object that run_sync uses, so no
        // handle has to be passed to the running sync.
        services::sync_progress().request_cancel();
        // Holds the rows back after the request. Without the wait, the third history could be read
        // in full before the stop is noticed, and the counts below would be 3.
        std::this_thread::sleep_for(2s);
    });
    auto nc = provider();
    services::RunSummary run = services::run_sync(conn, nc);

    // A stop by the user is not a failure: the run ends as "ok", and the separate stopped flag
    // tells the difference.
    EXPECT_EQ(run.status, "ok");
    EXPECT_TRUE(run.stopped);
    EXPECT_NE(std::find(run.notes.begin(), run.notes.end(),
                        "Fetched submission history for 2/4 problems from the Submissions tab. Stopped by user; "
                        "already-fetched history was kept."),
              run.notes.end());
    // Each tab holds one row, so two submissions stand for two histories.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions WHERE source = 'neetcode_submission_history'").as_int(), 2);
    // Only problems whose history was read get a time here. Marking the interrupted one as well
    // would make it look finished.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM progress WHERE history_synced_at IS NOT NULL").as_int(), 2);
    EXPECT_EQ(conn.scalar("SELECT status FROM sync_log ORDER BY id DESC LIMIT 1").as_text(), "ok");
    // The progress state outlives the run, so it has to be inactive again afterwards, even after a
    // stop.
    EXPECT_FALSE(services::sync_progress().snapshot().active);
}

// Sets two kinds of failure side by side. A server error says something about the whole site and
// ends the reading of histories, while a refused page concerns one problem. In both cases nothing
// may be listed in history_fetched, because the problem would then pass for read.
TEST_F(NeetCodeProviderTest, HistoriesTheSiteDidNotServeAreNotCountedAsRead) {
    site_.set_signed_in(true);
    SyncOptions options;
    options.backfill_slugs = std::vector<std::string>{"contains-duplicate", "is-palindrome", "valid-anagram"};
    auto nc = provider();

    // A gateway answering for a site that went away after its list page: the problem
    // pages load, but with an error status and no Submissions tab. The first one ends
    // the histories; each further one would fail alike.
    site_.set_problem_page_status(502);
    SyncResult r = nc.sync({"neetcode150"}, options);
    // Only the problem pages answer with 502; the list page still works, and its five problems are
    // kept in spite of the error.
    EXPECT_EQ(r.problems.size(), 5u);
    EXPECT_TRUE(r.history_fetched.empty());
    EXPECT_EQ(r.errors, std::vector<std::string>{
                            "Could not read the submission history of 3 problems: NeetCode could not be reached (it "
                            "answered with a server error, HTTP 502). They will be read first at the next sync."});
    // Just one page was requested, although the error counts all three problems as unread.
    EXPECT_EQ(site_.problem_pages(), std::vector<std::string>{"contains-duplicate"});

    // A page the site refuses, without a Submissions tab, fails that problem only.
    site_.set_problem_page_status(404);
    // A single slug, so the message names the problem and its status and uses the singular.
    options.backfill_slugs = std::vector<std::string>{"valid-anagram"};
    r = nc.sync({"neetcode150"}, options);
    EXPECT_TRUE(r.history_fetched.empty());
    EXPECT_EQ(r.errors, std::vector<std::string>{
                            "Could not read the submission history of 1 problem: valid-anagram: NeetCode answered "
                            "its page with HTTP 404. It will be read first at the next sync."});
    // Failed histories are reported as errors; stopped is kept for a run that was ended on
    // request.
    EXPECT_FALSE(r.stopped);
}

// The site is signed in before the browser opens, so the connect call should notice the login by
// itself and return early.
TEST_F(NeetCodeProviderTest, InteractiveConnectSeesTheLoginAndDisconnectRemovesTheProfile) {
    site_.set_signed_in(true);
    auto nc = provider();
    auto start = std::chrono::steady_clock::now();
    UserProfile p = nc.connect_interactive(20);
    EXPECT_TRUE(p.connected);
    EXPECT_EQ(p.username, "Sample User");
    // The limit is below the 20 seconds given to connect_interactive, so a call that merely ran
    // into its timeout would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_TRUE(fs::exists(nc.profile_dir()));
    nc.disconnect();
    EXPECT_FALSE(fs::exists(nc.profile_dir()));
    // The fixture keeps the sign-in on the site's side, so it has to be switched off as well;
    // otherwise a new, empty profile would be reported as connected again.
    site_.set_signed_in(false);
    EXPECT_FALSE(nc.is_connected());
}

}  // namespace
