/*
 * Checks how one database is shared between the accounts of two sites: ensure_active makes an
 * account live, saves the outgoing one as a JSON snapshot under the data folder's accounts
 * directory and loads the incoming one. The tests fill the tables through _neetcode_data, capture
 * them as text with _dataset, switch, scrub or fail a switch, then compare a second capture with
 * the first. A test that expects equality therefore covers each study table and the repository
 * setting at once. The remaining tests cover key and file naming, the scrub of rows from the other
 * site, and clear_local_cache, which empties tables and deletes cache folders.
 */
#include "app/services/accounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/db.h"
#include "app/services/account_dataset.h"
#include "support/sync_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::services;
using namespace drillwise::testing;
namespace fs = std::filesystem;

namespace {

// One instant serves both as the fixed clock's time and as the text stored in the rows, so rows
// written by a test and rows stamped by the clock agree.
const char* NOW = "2026-03-01T09:00:00+00:00";

// Every row of a table as text, in rowid order; `skip_id` leaves the id column out.
std::vector<std::string> _rows(db::Connection& conn, const std::string& table, bool skip_id = false) {
    // Each row becomes one string such as "problem_id=1;note=NULL;". The column names make a
    // failed comparison readable, and writing NULL keeps a null apart from an empty text.
    std::vector<std::string> out;
    for (const auto& row : conn.query("SELECT * FROM " + table + " ORDER BY rowid")) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            if (skip_id && row.names()[i] == "id") continue;
            const auto& v = row[i];
            line += row.names()[i] + "=" +
                    (v.is_null()  ? "NULL"
                     : v.is_int() ? std::to_string(v.as_int())
                                  : v.text_or_empty()) +
                    ";";
        }
        out.push_back(line);
    }
    return out;
}

// Captures everything that belongs to one account, keyed by table name, with the repository URL
// added as a one-row entry. The log needs both steps: without its ids, a restored row can equal
// the original, and sorting removes the order, since a finished row restored after a running row
// that stayed in place would otherwise come out behind it.
std::map<std::string, std::vector<std::string>> _dataset(db::Connection& conn) {
    std::map<std::string, std::vector<std::string>> out;
    for (const char* t : db::STUDY_TABLES)
        out[t] = _rows(conn, t, std::string(t) == "sync_log");
    std::sort(out["sync_log"].begin(), out["sync_log"].end());  // restored log rows get fresh ids
    out["github_repo_url"] = {db::get_setting(conn, "github_repo_url")};
    return out;
}

// Reads the whole file without changing a byte of its text in the program; a file that cannot be
// opened gives an empty string rather than an error.
std::string _read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A NeetCode account's study data: two solved problems with dates, a card, a review
// triggered by a submission, a prompt for it, a finished sync and a repository.
void _neetcode_data(db::Connection& conn, int64_t a, int64_t b) {
    // The +05:30 offset is deliberate test data: 10:00 there is 04:30 UTC, and since captures
    // compare text, a round trip that normalised the offset would show up as a difference.
    add_progress(conn, a, true, std::string("2026-01-10T10:00:00+05:30"), std::string("2026-01-12T10:00:00+00:00"),
                 "neetcode_practice_page");
    // This row has no dates, so nulls go through the snapshot as well.
    add_progress(conn, b, true, std::nullopt, std::nullopt, "neetcode");
    conn.execute(
        "INSERT INTO review_state (problem_id, card_json, due_at, historical_date_known, init_case, "
        "init_last_at, created_at) VALUES (?, '{\"due\": 1}', ?, 1, 'exact_history', ?, ?)",
        {a, NOW, "2026-01-12T10:00:00+00:00", NOW});
    // The submission comes first because the review and the prompt below both store its id;
    // restoring must keep that id for the links to compare equal.
    auto sub = add_submission(conn, a, "gh:0123456789ab", std::string("2026-01-12T10:00:00+00:00"), "accepted",
                              "neetcode_github_repo");
    conn.execute(
        "INSERT INTO reviews (problem_id, reviewed_at, rating, note, used_hint, help_level, "
        "triggering_submission_id, next_due_at) VALUES (?, ?, 'good', 'caf\u00e9 \U0001F600', 0, 'none', ?, ?)",
        {a, NOW, sub, NOW});
    // The prompt refers to the same problem and submission as the review, which gives the scrub
    // test two kinds of dependants on one submission.
    conn.execute(
        "INSERT INTO pending_events (kind, problem_id, submission_id, detected_at, detail) "
        "VALUES ('new_submission', ?, ?, ?, 'Successful submission at x')",
        {a, sub, NOW});
    conn.execute("INSERT INTO sync_log (started_at, finished_at, status, summary) VALUES (?, ?, 'ok', '{}')",
                 {NOW, NOW});
    // No commit is called in this helper; each test calls conn.commit() after adding its own rows.
    db::set_setting(conn, "github_repo_url", "https://github.com/sample/neetcode-submissions");
}

// A fresh data folder with three problems and no study data. The connection is declared after the
// folder, so it is opened from an existing folder and closed before the folder object is
// destroyed. _neetcode_data is given a and b, which leaves c free for LeetCode rows.
struct AccountsTest : ::testing::Test {
    TempDataDir data;
    FixedClock clock{iso(NOW)};
    db::Connection conn = data.connect();
    int64_t a = add_problem(conn, "two-sum");
    int64_t b = add_problem(conn, "valid-anagram");
    int64_t c = add_problem(conn, "group-anagrams");
};

}  // namespace

// Keys are lower-cased, and a space, slash or @ turns into an underscore, while dots, hyphens,
// digits and non-ASCII letters stay. So "../x" becomes ".._x", which can no longer name a parent
// folder. A missing name and an empty one share the key "unknown".
TEST(AccountKey, NormalisesUserNames) {
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases = {
        {"neetcode", "Sample User", "neetcode:sample_user"},
        {"leetcode", std::nullopt, "leetcode:unknown"},
        {"leetcode", "", "leetcode:unknown"},
        {"neetcode", "Sample.User", "neetcode:sample.user"},
        {"neetcode", "sample.user", "neetcode:sample.user"},
        {"neetcode", "a b", "neetcode:a_b"},
        {"neetcode", "a/b", "neetcode:a_b"},
        {"neetcode", "../x", "neetcode:.._x"},
        {"neetcode", "Zo\u00eb-\u6771\u4eac_9", "neetcode:zo\u00eb-\u6771\u4eac_9"},
        {"neetcode", "me@mail.com", "neetcode:me_mail.com"},
    };
    for (const auto& [source, name, key] : cases)
        EXPECT_EQ(account_key(source, name), key) << name.value_or("<none>");
    // The colon of the key becomes a double underscore in the file name.
    EXPECT_EQ(_snapshot_path("neetcode:sample_user").filename(), "neetcode__sample_user.json");
    EXPECT_EQ(_snapshot_path(LEGACY_KEY).filename(), "legacy__pre-accounts.json");
}

TEST_F(AccountsTest, FirstAccountAdoptsExistingDataAndKeepsALegacyCopy) {
    _neetcode_data(conn, a, b);
    // A status and a date from LeetCode are mixed into the NeetCode data, so adopting it for a
    // NeetCode account has something to scrub.
    add_progress(conn, c, true, std::string("2026-01-05T10:00:00+00:00"), std::nullopt, "leetcode_api");
    conn.execute("UPDATE progress SET first_success_at_source = 'leetcode' WHERE problem_id = ?", {c});
    conn.commit();
    auto before = _dataset(conn);

    // No account is active yet, so the existing rows are taken over by the new account instead of
    // being swapped out.
    EXPECT_TRUE(ensure_active(conn, "neetcode", "Sample User"));
    EXPECT_EQ(db::get_setting(conn, "data_account_key"), "neetcode:sample_user");
    const fs::path legacy = data.path() / "accounts" / "legacy__pre-accounts.json";
    ASSERT_TRUE(fs::exists(legacy));
    const std::string text = _read(legacy);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // it fixes the order of the members and the spacing of the JSON.
    EXPECT_EQ(text.rfind(R"({"tables": {"progress": [{"problem_id": )", 0), 0u) << text.substr(0, 80);
    // In a raw string the escapes are literal characters: the file must hold plain ASCII, with the
    // emoji U+1F600 written as the surrogate pair d83d, de00.
    EXPECT_NE(text.find(R"("note": "caf\u00e9 \ud83d\ude00")"), std::string::npos);
    EXPECT_NE(text.find(R"("settings": {"github_repo_url": "https://github.com/sample/neetcode-submissions"}})"),
              std::string::npos);
    EXPECT_NE(text.back(), '\n');

    // The LeetCode-sourced status and date are scrubbed from the live data only.
    auto row = conn.query_one("SELECT * FROM progress WHERE problem_id = ?", {c});
    EXPECT_EQ((*row)["solved_status"].as_int(), 0);
    EXPECT_TRUE((*row)["first_success_at"].is_null());
    EXPECT_EQ((*row)["first_success_at_source"].as_text(), "unavailable");
    EXPECT_EQ(_rows(conn, "reviews"), before["reviews"]);
    // The copy still names the LeetCode source, which shows it was taken before the scrub.
    EXPECT_NE(text.find("leetcode_api"), std::string::npos);

    // The same account again changes nothing, not even a scrub.
    conn.execute("UPDATE progress SET solved_status = 1, solved_status_source = 'leetcode_api' WHERE problem_id = ?",
                 {c});
    conn.commit();
    // The name differs only in case and so gives the same key, which is why the call reports no
    // switch.
    EXPECT_FALSE(ensure_active(conn, "neetcode", "sample user"));
    EXPECT_EQ(conn.scalar("SELECT solved_status FROM progress WHERE problem_id = ?", {c}).as_int(), 1);
}

TEST_F(AccountsTest, EmptyInstallationWritesNoFile) {
    // The fixture's problems alone do not count as data worth a legacy copy; with no study rows,
    // even the accounts folder is not created.
    EXPECT_TRUE(ensure_active(conn, "leetcode", std::nullopt));
    EXPECT_EQ(db::get_setting(conn, "data_account_key"), "leetcode:unknown");
    EXPECT_FALSE(fs::exists(data.path() / "accounts"));
    EXPECT_THROW(ensure_active(conn, "github", "x"), std::invalid_argument);
}

TEST_F(AccountsTest, SwitchingAwayAndBackRestoresEachAccountExactly) {
    ASSERT_TRUE(ensure_active(conn, "neetcode", "Alice"));
    _neetcode_data(conn, a, b);
    // A sync is running through all the switches.
    conn.execute("INSERT INTO sync_log (started_at, status) VALUES (?, 'running')", {NOW});
    conn.commit();
    const int64_t running_id = conn.scalar("SELECT id FROM sync_log WHERE status = 'running'").as_int();
    // Taken with the running row present, so the later comparison holds only if that row is still
    // there, exactly once.
    auto alice = _dataset(conn);

    ASSERT_TRUE(ensure_active(conn, "leetcode", "bob"));
    for (const char* t : {"progress", "review_state", "submissions", "reviews", "pending_events"})
        EXPECT_EQ(count_rows(conn, t), 0) << t;
    EXPECT_EQ(_rows(conn, "sync_log").size(), 1u);  // only the running row
    // The repository URL belongs to the account, so it is emptied with the study rows.
    EXPECT_EQ(db::get_setting(conn, "github_repo_url"), "");

    add_progress(conn, c, true, std::string("2026-02-01T10:00:00+00:00"), std::nullopt, "leetcode_api", "leetcode");
    add_submission(conn, c, "lc:1", std::string("2026-02-01T10:00:00+00:00"), "accepted", "leetcode");
    add_review(conn, c, NOW, "hard");
    conn.commit();
    auto bob = _dataset(conn);

    // The lower-case spelling must find the snapshot saved for "Alice".
    ASSERT_TRUE(ensure_active(conn, "neetcode", "alice"));
    auto back = _dataset(conn);
    EXPECT_EQ(back, alice);
    // The running row was never dumped, cleared or duplicated.
    auto running = conn.query("SELECT id FROM sync_log WHERE status = 'running'");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0][0].as_int(), running_id);
    EXPECT_EQ(_read(data.path() / "accounts" / "neetcode__alice.json").find("running"), std::string::npos);

    ASSERT_TRUE(ensure_active(conn, "leetcode", "Bob"));
    EXPECT_EQ(_dataset(conn), bob);
}

TEST_F(AccountsTest, ScrubKeepsOnlyTheLiveSitesRows) {
    ASSERT_TRUE(ensure_active(conn, "neetcode", "alice"));
    _neetcode_data(conn, a, b);
    // A submission with the source "cloud" counts as NeetCode's side, although its name does not
    // say so.
    auto cloud = add_submission(conn, b, "cloud-1", std::string("2026-01-20T10:00:00+00:00"), "accepted", "cloud");
    // The capitals are intended: the scrub must recognise the source whatever its case and leave
    // the stored spelling as it is.
    auto lc = add_submission(conn, c, "lc:9", std::string("2026-02-01T10:00:00+00:00"), "accepted", "LeetCode");
    add_progress(conn, c, true, std::string("2026-02-01T10:00:00+00:00"), std::nullopt, "leetcode_api");
    conn.execute("UPDATE progress SET first_success_at_source = 'leetcode' WHERE problem_id = ?", {c});
    // valid-anagram gets a card but no review, the counterpart of two-sum, which has both.
    conn.execute("INSERT INTO review_state (problem_id, card_json, due_at) VALUES (?, '{}', ?)", {b, NOW});
    conn.execute(
        "INSERT INTO pending_events (kind, problem_id, submission_id, detected_at) VALUES "
        "('new_submission', ?, ?, ?)",
        {c, lc, NOW});
    conn.commit();

    // For a LeetCode account: NeetCode-side submissions (cloud included) go, with their
    // prompts and review links; the LeetCode status stays; two-sum, unsolved now, keeps
    // its card because it was reviewed, valid-anagram loses its card.
    _scrub_foreign(conn, "leetcode");
    EXPECT_EQ(_rows(conn, "submissions").size(), 1u);
    EXPECT_EQ(conn.scalar("SELECT source FROM submissions").as_text(), "LeetCode");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions WHERE id = ?", {cloud}).as_int(), 0);
    // Only the link to the deleted submission is cleared; the review itself is the user's own
    // record and is what keeps the card of two-sum.
    EXPECT_TRUE(conn.scalar("SELECT triggering_submission_id FROM reviews").is_null());
    EXPECT_EQ(conn.scalar("SELECT solved_status FROM progress WHERE problem_id = ?", {c}).as_int(), 1);
    EXPECT_EQ(conn.scalar("SELECT solved_status FROM progress WHERE problem_id = ?", {a}).as_int(), 0);
    EXPECT_TRUE(conn.scalar("SELECT first_seen_solved_at FROM progress WHERE problem_id = ?", {a}).is_null());
    EXPECT_TRUE(conn.scalar("SELECT first_success_at FROM progress WHERE problem_id = ?", {a}).is_null());
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM review_state WHERE problem_id = ?", {a}).as_int(), 1);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM review_state WHERE problem_id = ?", {b}).as_int(), 0);
    EXPECT_EQ(count_rows(conn, "pending_events"), 1);  // the prompt of the LeetCode submission
    // A second scrub for the same site must find nothing more to change.
    auto once = _dataset(conn);
    _scrub_foreign(conn, "leetcode");
    EXPECT_EQ(_dataset(conn), once);

    // For a NeetCode account the reverse.
    _scrub_foreign(conn, "neetcode");
    EXPECT_EQ(count_rows(conn, "submissions"), 0);
    EXPECT_EQ(count_rows(conn, "pending_events"), 0);
    EXPECT_EQ(conn.scalar("SELECT solved_status FROM progress WHERE problem_id = ?", {c}).as_int(), 0);
}

TEST_F(AccountsTest, FailedSnapshotsLeaveTheLiveDataAlone) {
    ASSERT_TRUE(ensure_active(conn, "neetcode", "alice"));
    _neetcode_data(conn, a, b);
    // Committed first, so that undoing a failed switch returns to these rows instead of discarding
    // them.
    conn.commit();
    auto alice = _dataset(conn);

    // The outgoing snapshot cannot be written: nothing is deleted.
    std::ofstream(data.path() / "accounts") << "a file where the folder should be";
    EXPECT_ANY_THROW(ensure_active(conn, "leetcode", "bob"));
    EXPECT_EQ(_dataset(conn), alice);
    EXPECT_EQ(db::get_setting(conn, "data_account_key"), "neetcode:alice");

    // The incoming snapshot does not parse: the switch is undone as a whole.
    fs::remove(data.path() / "accounts");
    fs::create_directories(data.path() / "accounts");
    std::ofstream(data.path() / "accounts" / "leetcode__bob.json") << "{\"tables\": ";
    // This time the outgoing snapshot can be written and the failure comes while reading the
    // incoming one, so both the rows and the active key have to come back.
    EXPECT_ANY_THROW(ensure_active(conn, "leetcode", "bob"));
    EXPECT_EQ(_dataset(conn), alice);
    EXPECT_EQ(db::get_setting(conn, "data_account_key"), "neetcode:alice");

    // Unknown members and rows that break a constraint are skipped.
    std::ofstream(data.path() / "accounts" / "leetcode__bob.json")
        << R"({"tables": {"progress": [{"problem_id": )" << c
        << R"(, "solved_status": 1, "solved_status_source": "leetcode_api", "mystery": 1}, {"problem_id": )" << c
        << R"(}, {"solved_status": null}], "sync_log": [{"id": 1, "status": "ok", "summary": "{}"}]},)"
        << R"( "settings": {"github_repo_url": ""}})";
    // Of the three progress rows, the first loads without its unknown member, the second repeats
    // its problem_id and the third has none, so one remains.
    ASSERT_TRUE(ensure_active(conn, "leetcode", "bob"));
    EXPECT_EQ(count_rows(conn, "progress"), 1);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM sync_log WHERE status = 'ok'").as_int(), 1);
    EXPECT_EQ(db::get_setting(conn, "github_repo_url"), "");
}

TEST_F(AccountsTest, ClearLocalCacheWipesDataAndCacheFolders) {
    _neetcode_data(conn, a, b);
    conn.execute("INSERT INTO cloud_sync_state (key, value) VALUES ('device_id', 'abc')");
    conn.commit();
    // The file sits one level down, so a folder goes away only if it is deleted recursively. The
    // wallpapers folder is the one that must survive.
    for (const char* d : {"accounts", "browser_profile", "github_repo", "wallpapers"}) {
        fs::create_directories(data.path() / d / "inner");
        std::ofstream(data.path() / d / "inner" / "f") << "x";
    }
    auto counts = clear_local_cache(conn);
    // The result gives the rows held before the wipe for four tables only; the log, settings and
    // cloud state are emptied without being reported.
    EXPECT_EQ(counts,
              (std::map<std::string, int64_t>{{"problems", 3}, {"progress", 2}, {"reviews", 1}, {"submissions", 1}}));
    for (const char* t : {"problems", "progress", "reviews", "submissions", "sync_log", "settings", "cloud_sync_state"})
        EXPECT_EQ(count_rows(conn, t), 0) << t;
    EXPECT_FALSE(fs::exists(data.path() / "accounts"));
    EXPECT_FALSE(fs::exists(data.path() / "github_repo"));
    EXPECT_TRUE(fs::exists(data.path() / "wallpapers" / "inner" / "f"));
    EXPECT_TRUE(fs::exists(data.path() / "app.db"));
    // The settings table is empty by now, so this value is the default that get_setting falls back
    // to.
    EXPECT_EQ(db::get_setting(conn, "target_list"), "neetcode150");

    // A cache folder that is a link to another place is refused and that place kept.
    const fs::path outside = data.path().string() + "-outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep") << "x";
    // The link can take this name because the first clear removed the real accounts folder.
    fs::create_directory_symlink(outside, data.path() / "accounts");
    try {
        clear_local_cache(conn);
        // Records a failure without throwing, so the handler below cannot mistake a missing
        // refusal for the expected one.
        ADD_FAILURE() << "expected a refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Refusing to clear a cache path outside Drillwise data.");
    }
    EXPECT_TRUE(fs::exists(outside / "keep"));
    // The folder lies beside the test's data folder, so it is removed by hand; the checks before
    // it are EXPECTs, which let the test run on to this line when they fail.
    fs::remove_all(outside);
}
