/*
 * Drives run_sync from start to finish with a scripted provider, and apply_native_neetcode_sync
 * with a ready result, then checks what they leave behind: the sync_log row, settings, saved
 * problems and the process-wide progress record. The fake reports three phases, and at each one a
 * pending stop request can surface as SyncCancelled. Whatever the outcome, the log row must end up
 * closed as ok, partial, error or cancelled. Other tests cover the slugs picked for history
 * reading, git repositories read as submission history, and a change of account.
 */
#include "app/services/sync.h"

#include <gtest/gtest.h>

#include "app/db.h"
#include "app/services/sync_progress.h"
#include "support/git_repo.h"
#include "support/sync_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::services;
using namespace drillwise::testing;
using providers::SyncCancelled;
using providers::SyncResult;

namespace {

const char* NOW = "2026-03-01T09:00:00+00:00";
// cancel_before_report is an index into this list, and the total of 3 in FakeProvider::sync is
// written out by hand, so a phase added here needs both looked at.
const std::vector<std::string> PHASES = {"Opening NeetCode\u2026", "Reading the neetcode150 practice page\u2026",
                                         "Fetching submission history\u2026"};

// A provider that reports the usual phases and returns a prepared result. It can ask the
// progress record to stop before a given report, stop gracefully, or fail.
class FakeProvider : public providers::ProgressProvider {
  public:
    // sync writes into this member when it stops gracefully, so the extra note and the stopped
    // flag carry over into the next run until a test assigns a new result.
    SyncResult result;
    // -1 matches no index, so no stop is requested.
    int cancel_before_report = -1;
    bool keep_partial_on_stop = false;
    bool cancel_after_return = false;
    std::optional<std::string> failure;
    std::vector<std::string> lists_seen;
    providers::SyncOptions options_seen;

    bool is_connected() override { return result.profile.connected; }
    providers::UserProfile connect_interactive() override { return result.profile; }
    void disconnect() override {}
    SyncResult sync(const std::vector<std::string>& lists, const providers::SyncOptions& options) override {
        lists_seen = lists;
        options_seen = options;
        for (int i = 0; i < static_cast<int>(PHASES.size()); ++i) {
            // Sets the request on the process-wide record, the one run_sync reports through; the
            // report just below is then the first place to notice it.
            if (i == cancel_before_report) sync_progress().request_cancel();
            try {
                providers::report(options.progress, PHASES[i], i + 1, 3, "two sum");
            } catch (const SyncCancelled&) {
                if (!keep_partial_on_stop) throw;
                result.discovery_notes.push_back("Stopped by user; already-fetched history was kept.");
                result.stopped = true;
                return result;
            }
        }
        if (failure) throw std::runtime_error(*failure);
        // No report follows, so nothing in the provider sees this request; it is still pending
        // when run_sync takes the result over.
        if (cancel_after_return) sync_progress().request_cancel();
        return result;
    }
};

providers::RemoteProblem _problem(const std::string& slug, bool solved) {
    providers::RemoteProblem p;
    p.slug = slug;
    p.title = slug;
    p.lists = {"neetcode150"};
    p.solved = solved;
    // Set for unsolved problems too. No success date is given, so a solved one is saved undated
    // and becomes a candidate for backfill.
    p.solved_source = "neetcode_practice_page";
    return p;
}

SyncResult _result(const std::string& user = "Alice") {
    SyncResult r;
    r.profile.connected = true;
    r.profile.username = user;
    r.problems = {_problem("two-sum", true), _problem("valid-anagram", false)};
    r.discovery_notes = {"neetcode150: extracted 2 problems (1 solved)."};
    // Claims that the history of two-sum was read, which makes run_sync stamp its
    // history_synced_at.
    r.history_fetched = {"two-sum"};
    return r;
}

struct SyncTest : ::testing::Test {
    TempDataDir data;
    FixedClock clock{iso(NOW)};
    db::Connection conn = data.connect();
    FakeProvider provider;

    db::Row last_log() { return *conn.query_one("SELECT * FROM sync_log ORDER BY id DESC LIMIT 1"); }
};

}  // namespace

TEST_F(SyncTest, SavesTheResultAndClosesTheLog) {
    provider.result = _result();
    auto run = run_sync(conn, provider);
    EXPECT_EQ(provider.lists_seen, std::vector<std::string>{"neetcode150"});
    EXPECT_TRUE(provider.options_seen.headless);
    EXPECT_EQ(run.status, "ok");
    EXPECT_TRUE(run.summary.first_sync);
    EXPECT_EQ(run.notes, provider.result.discovery_notes);
    // The run's JSON is the stored summary plus errors, notes and status; the log column below
    // holds the summary alone, in the spaced form.
    EXPECT_EQ(run.to_json().dump(),
              R"({"problems_seen":2,"solved_total":1,"newly_solved":1,"submissions_ingested":0,"submission_events":0,)"
              R"("review_states_initialized":1,"review_states_upgraded":0,"first_sync":true,"errors":[],)"
              R"("notes":["neetcode150: extracted 2 problems (1 solved)."],"status":"ok"})");

    auto log = last_log();
    EXPECT_EQ(log["status"].as_text(), "ok");
    EXPECT_EQ(log["started_at"].as_text(), NOW);
    EXPECT_EQ(log["finished_at"].as_text(), NOW);
    EXPECT_TRUE(log["error"].is_null());
    EXPECT_EQ(log["summary"].as_text(),
              R"({"problems_seen": 2, "solved_total": 1, "newly_solved": 1, "submissions_ingested": 0, )"
              R"("submission_events": 0, "review_states_initialized": 1, "review_states_upgraded": 0, )"
              R"("first_sync": true})");
    EXPECT_EQ(db::get_setting(conn, "neetcode_connected"), "1");
    EXPECT_EQ(db::get_setting(conn, "neetcode_username"), "Alice");
    // The key carries the user name in lower case, while the username setting keeps the spelling
    // the profile gave.
    EXPECT_EQ(db::get_setting(conn, "data_account_key"), "neetcode:alice");
    EXPECT_EQ(conn.scalar("SELECT history_synced_at FROM progress pr JOIN problems p ON p.id = pr.problem_id "
                          "WHERE p.slug = 'two-sum'")
                  .as_text(),
              NOW);
    auto progress = sync_progress().snapshot();
    EXPECT_FALSE(progress.active);
    EXPECT_EQ(progress.phase, "Saving results\u2026");

    // A later run announces what became solved, and shows the browser when asked to.
    db::set_setting(conn, "show_browser_during_sync", "1");
    // Only valid-anagram goes from unsolved to solved here, and a first sync is already on record,
    // so one event is expected. The first run's solve of two-sum raised none.
    provider.result.problems = {_problem("valid-anagram", true)};
    run = run_sync(conn, provider);
    EXPECT_FALSE(provider.options_seen.headless);
    EXPECT_FALSE(run.summary.first_sync);
    EXPECT_EQ(count_rows(conn, "pending_events"), 1);
}

TEST_F(SyncTest, ResultErrorsDecideTheStatus) {
    provider.result = _result();
    provider.result.errors = {"Unknown list 'x' \u2014 skipped.", "Failed to extract y: timeout"};
    auto run = run_sync(conn, provider);
    EXPECT_EQ(run.status, "partial");
    EXPECT_EQ(last_log()["error"].as_text(), "Unknown list 'x' \u2014 skipped.\nFailed to extract y: timeout");
    EXPECT_EQ(count_rows(conn, "problems"), 2);

    // A default profile is not connected and there are no problems, so errors now mean "error"
    // where the run above, which had problems to save, was "partial".
    SyncResult nobody;
    nobody.errors = {"Not signed in to NeetCode in the local browser profile."};
    provider.result = nobody;
    run = run_sync(conn, provider);
    EXPECT_EQ(run.status, "error");
    EXPECT_EQ(last_log()["status"].as_text(), "error");
    EXPECT_EQ(db::get_setting(conn, "neetcode_connected"), "0");
    EXPECT_EQ(db::get_setting(conn, "neetcode_username"), "Alice");  // left as it was
}

TEST_F(SyncTest, StopRequestAtAnyReportSavesNothing) {
    // Each stop position gets a fresh result, but the database is shared, so a problem saved by an
    // earlier round would still show up in the count of 0 later.
    for (int at = 0; at < static_cast<int>(PHASES.size()); ++at) {
        SCOPED_TRACE(at);
        provider.result = _result();
        provider.cancel_before_report = at;
        EXPECT_THROW(run_sync(conn, provider), SyncCancelled);
        auto log = last_log();
        EXPECT_EQ(log["status"].as_text(), "cancelled");
        EXPECT_EQ(log["error"].as_text(), "Stopped by user.");
        EXPECT_FALSE(log["finished_at"].is_null());
        EXPECT_EQ(count_rows(conn, "problems"), 0);
        EXPECT_FALSE(sync_progress().snapshot().active);
        EXPECT_FALSE(sync_progress().snapshot().cancelling);
    }

    // A provider that stops gracefully returns what it has, and that is saved.
    provider.keep_partial_on_stop = true;
    provider.cancel_before_report = 2;
    auto run = run_sync(conn, provider);
    EXPECT_EQ(run.status, "ok");
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(count_rows(conn, "problems"), 2);

    // A stop request that comes after the provider returned is too late to abort saving.
    provider.keep_partial_on_stop = false;
    provider.cancel_before_report = -1;
    provider.cancel_after_return = true;
    // The partial run saved two problems; a third one makes it visible in the count that this run
    // saved as well.
    provider.result.problems.push_back(_problem("group-anagrams", true));
    EXPECT_EQ(run_sync(conn, provider).status, "ok");
    EXPECT_EQ(count_rows(conn, "problems"), 3);
}

TEST_F(SyncTest, ProviderFailureIsLoggedAndRaised) {
    provider.result = _result();
    provider.failure = "browser crashed";
    EXPECT_THROW(run_sync(conn, provider), std::runtime_error);
    auto log = last_log();
    EXPECT_EQ(log["status"].as_text(), "error");
    EXPECT_EQ(log["error"].as_text(), "browser crashed");
    EXPECT_EQ(count_rows(conn, "problems"), 0);

    // A save that fails after the provider returned closes the row too, and leaves no
    // half-saved rows behind.
    provider.failure.reset();
    // The trigger fires on progress, whose rows refer to a problem row saved before them, so a
    // count of 0 problems shows that the whole save was rolled back. The closing of the log row
    // must not be lost in that rollback.
    conn.execute("CREATE TRIGGER fail BEFORE INSERT ON progress BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    conn.commit();
    EXPECT_THROW(run_sync(conn, provider), db::DbError);
    log = last_log();
    EXPECT_EQ(log["status"].as_text(), "error");
    EXPECT_NE(log["error"].as_text().find("disk says no"), std::string::npos);
    EXPECT_EQ(count_rows(conn, "problems"), 0);
}

TEST_F(SyncTest, BackfillPicksMissingAndStaleHistoriesFirst) {
    // Positions sort as text; the candidates come undated first, then never read, then
    // the longest ago; an undated one read lately waits behind every history due (one a
    // run could not read included, which has no stamp or an old one).
    auto fresh = add_problem(conn, "fresh", "{\"neetcode150\": 1}");
    add_progress(conn, fresh, true, std::string("2026-01-01T10:00:00+00:00"));
    auto stale = add_problem(conn, "stale", "{\"neetcode150\": 2}");
    add_progress(conn, stale, true, std::string("2026-01-01T10:00:00+00:00"));
    auto never = add_problem(conn, "never-read", "{\"neetcode150\": 3}");
    add_progress(conn, never, true, std::string("2026-01-01T10:00:00+00:00"));
    auto undated = add_problem(conn, "undated", "{\"neetcode150\": 4}");
    add_progress(conn, undated, true);
    auto unsolved = add_problem(conn, "unsolved", "{\"neetcode150\": 0}");
    add_progress(conn, unsolved, false);
    auto recent = add_problem(conn, "undated-read-lately", "{\"neetcode150\": 5}");
    add_progress(conn, recent, true);
    // With the clock at March 1, fresh was read two days ago and is dated, so it is left out;
    // stale and undated were read nine days ago and are due again. undated-read-lately was read
    // yesterday, but without a date it still gets a place at the end.
    conn.execute("UPDATE progress SET history_synced_at = '2026-02-28T09:00:00+00:00' WHERE problem_id = ?", {recent});
    conn.execute("UPDATE progress SET history_synced_at = '2026-02-27T09:00:00+00:00' WHERE problem_id = ?", {fresh});
    conn.execute("UPDATE progress SET history_synced_at = '2026-02-20T09:00:00+00:00' WHERE problem_id IN (?, ?)",
                 {stale, undated});
    conn.commit();
    provider.result = _result();
    // Otherwise the run would stamp two-sum as just read, and the next one would queue it behind
    // the histories that are due.
    provider.result.history_fetched.clear();

    run_sync(conn, provider);
    EXPECT_EQ(*provider.options_seen.backfill_slugs,
              (std::vector<std::string>{"undated", "never-read", "stale", "undated-read-lately"}));
    // two-sum of the result is now solved without a date or a history read.
    db::set_setting(conn, "backfill_per_sync", "2");
    run_sync(conn, provider);
    // The slugs are picked before the provider is called, so the two-sum saved by the first run
    // appears only now.
    EXPECT_EQ(*provider.options_seen.backfill_slugs, (std::vector<std::string>{"two-sum", "undated"}));
    db::set_setting(conn, "backfill_per_sync", "4");
    run_sync(conn, provider);
    EXPECT_EQ(*provider.options_seen.backfill_slugs,
              (std::vector<std::string>{"two-sum", "undated", "never-read", "stale"}));
    db::set_setting(conn, "backfill_per_sync", "-1");
    run_sync(conn, provider);
    EXPECT_TRUE(provider.options_seen.backfill_slugs->empty());
    // A full import reads every problem with a progress row.
    run_sync(conn, provider, true);
    EXPECT_EQ(provider.options_seen.backfill_slugs->size(), 8u);  // the six plus the two of the result
}

TEST_F(SyncTest, GithubHistoryJoinsTheResult) {
    GitRepo repo(data.path() / "origin");
    repo.commit_files("Bulk sync: 1 submission", "2026-01-01T00:00:00+00:00", {"Arrays/valid-anagram/submission-1.py"});
    repo.commit("Add: two-sum - submission-1", "2026-01-05T10:00:00+01:00");
    db::set_setting(conn, "github_repo_url", repo.path().string());
    add_progress(conn, add_problem(conn, "two-sum"), true);
    add_progress(conn, add_problem(conn, "valid-anagram"), true);
    conn.commit();
    provider.result = _result();

    auto run = run_sync(conn, provider, true);
    // two-sum's history is all in the repository; valid-anagram has only an undated export.
    EXPECT_EQ(*provider.options_seen.backfill_slugs, std::vector<std::string>{"valid-anagram"});
    EXPECT_EQ(run.notes.back(),
              "Full import: skipped the Submissions tab for 1 problems whose complete history is already in your "
              "GitHub sync repo.");
    // One dated commit and one undated file from the bulk export; the latter is ingested but
    // cannot give a date.
    EXPECT_EQ(run.summary.submissions_ingested, 2);
    EXPECT_EQ(conn.scalar("SELECT first_success_at FROM progress pr JOIN problems p ON p.id = pr.problem_id "
                          "WHERE p.slug = 'two-sum'")
                  .as_text(),
              "2026-01-05T10:00:00+01:00");

    // A repository the provider found replaces the setting and is read in its place.
    GitRepo other(data.path() / "other");
    other.commit("Add: group-anagrams - submission-1", "2026-02-01T10:00:00+00:00");
    provider.result.github_repo_url = other.path().string();
    // The catalog calls it unsolved, so the solved_status of 1 below has to come from the
    // repository's commit.
    provider.result.problems.push_back(_problem("group-anagrams", false));
    run = run_sync(conn, provider);
    EXPECT_EQ(db::get_setting(conn, "github_repo_url"), other.path().string());
    EXPECT_EQ(run.summary.submissions_ingested, 1);
    EXPECT_EQ(conn.scalar("SELECT solved_status FROM progress pr JOIN problems p ON p.id = pr.problem_id "
                          "WHERE p.slug = 'group-anagrams'")
                  .as_int(),
              1);
}

TEST_F(SyncTest, AnotherAccountNeverGetsThePreviousAccountsRepository) {
    GitRepo repo(data.path() / "origin");
    repo.commit("Add: two-sum - submission-1", "2026-01-05T10:00:00+00:00");
    provider.result = _result("Alice");
    run_sync(conn, provider);
    // Set after Alice's run, so her sync does not read it. Bob's run must clear the setting before
    // it looks for history, or the commit would be ingested and counted under his account.
    db::set_setting(conn, "github_repo_url", repo.path().string());

    provider.result = _result("Bob");
    auto run = run_sync(conn, provider);
    EXPECT_EQ(db::get_setting(conn, "data_account_key"), "neetcode:bob");
    EXPECT_EQ(db::get_setting(conn, "github_repo_url"), "");
    EXPECT_EQ(run.summary.submissions_ingested, 0);
    EXPECT_EQ(count_rows(conn, "submissions"), 0);
}

TEST_F(SyncTest, NativeResultUsesTheSameBookkeeping) {
    SyncResult r = _result("Tablet User");
    // One problem leaves one progress row, so the query without a WHERE below is unambiguous. The
    // result still lists two-sum in history_fetched, and no stamp may follow from it.
    r.problems = {_problem("two-sum", true)};
    auto run = apply_native_neetcode_sync(conn, r);
    EXPECT_EQ(run.status, "ok");
    EXPECT_EQ(db::get_setting(conn, "neetcode_username"), "Tablet User");
    EXPECT_EQ(last_log()["status"].as_text(), "ok");
    EXPECT_TRUE(conn.scalar("SELECT history_synced_at FROM progress").is_null());  // no history stamps

    // A failing save closes the log row as "error".
    r.problems = {_problem("two-sum", true)};
    r.problems[0].title = "x";
    // The problem exists from the first save, so this time it is updated, and a trigger on INSERT
    // would not fire.
    conn.execute("CREATE TRIGGER fail BEFORE UPDATE ON problems BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    conn.commit();
    EXPECT_THROW(apply_native_neetcode_sync(conn, r), db::DbError);
    EXPECT_EQ(last_log()["status"].as_text(), "error");
    EXPECT_NE(last_log()["error"].as_text().find("disk says no"), std::string::npos);
}
