/*
 * Checks how a finished provider result is merged into the database, using a connection in a
 * temporary data directory and a clock pinned to one instant. Catalog rows go through
 * apply_sync_result, which fills problems, progress and review_state; single submissions go
 * straight to _record_submission, _raise_newly_solved or propagate_success_date. Small builders
 * make the remote rows, and the assertions read the stored text back, so UTC offsets and list
 * order count as well as values. Calls within a test build on each other: later steps depend on
 * the rows, dates and clock left by earlier ones.
 */
#include "app/services/sync_apply.h"

#include <gtest/gtest.h>

#include "app/db.h"
#include "platform/json_text.h"
#include "support/sync_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::services;
using namespace drillwise::testing;
using providers::RemoteProblem;
using providers::RemoteSubmission;
using providers::SyncResult;

namespace {

// Both the clock's instant and the text expected in the timestamp columns, so its form must match
// what the code under test writes: whole seconds and a +00:00 offset.
const char* NOW = "2026-03-01T09:00:00+00:00";

// Solved has three states here: true, false, and nullopt for a site that gave no answer. Unknown
// leaves solved false but solved_source unset, which is the only difference between it and a plain
// unsolved problem.
RemoteProblem _problem(const std::string& slug, std::optional<bool> solved, const std::string& list = "neetcode150",
                       int64_t position = 0) {
    RemoteProblem p;
    p.slug = slug;
    p.title = slug + " title";
    p.difficulty = "Easy";
    p.category = "Arrays & Hashing";
    p.url = "https://neetcode.io/problems/" + slug + "/question?list=" + list;
    p.lists = {list};
    p.list_positions.set(list, position);
    p.solved = solved.value_or(false);
    if (solved) p.solved_source = "neetcode_practice_page";
    return p;
}

// An unset `at` makes an undated submission. The default id is the same for each call, so tests
// that need to tell rows apart, or look one up, pass their own.
RemoteSubmission _sub(const std::string& slug, const std::optional<std::string>& at, const std::string& status = "accepted",
                      const std::string& id = "x", const std::string& source = "neetcode_github_repo") {
    RemoteSubmission s;
    s.problem_slug = slug;
    s.external_id = id;
    if (at) s.submitted_at = iso(*at);
    s.status = status;
    s.source = source;
    return s;
}

db::Row _progress(db::Connection& conn, const std::string& slug) {
    return *conn.query_one("SELECT pr.* FROM progress pr JOIN problems p ON p.id = pr.problem_id WHERE p.slug = ?",
                           {slug});
}

int64_t _id(db::Connection& conn, const std::string& slug) {
    return conn.scalar("SELECT id FROM problems WHERE slug = ?", {slug}).as_int();
}

// Adds a finished 'ok' log row. The tests here call apply_sync_result directly, so without it
// nothing would mark an earlier sync as completed.
void _finish_a_sync(db::Connection& conn) {
    conn.execute("INSERT INTO sync_log (started_at, finished_at, status) VALUES (?, ?, 'ok')", {NOW, NOW});
    conn.commit();
}

struct SyncApplyTest : ::testing::Test {
    TempDataDir data;
    FixedClock clock{iso(NOW)};
    db::Connection conn = data.connect();
};

}  // namespace

TEST_F(SyncApplyTest, CatalogRowsMergeListsAndPositions) {
    SyncResult r;
    auto p = _problem("two-sum", true, "neetcode150", 3);
    // A position for a list the problem is not in: it is stored, yet lists stays at neetcode150,
    // because the one column is not derived from the other.
    p.list_positions.set("blind75", 0);
    r.problems = {p};
    apply_sync_result(conn, r);
    auto row = conn.query_one("SELECT * FROM problems WHERE slug = 'two-sum'");
    EXPECT_EQ((*row)["lists"].as_text(), R"(["neetcode150"])");
    EXPECT_EQ((*row)["list_positions"].as_text(), R"({"neetcode150": 3, "blind75": 0})");
    EXPECT_EQ((*row)["created_at"].as_text(), NOW);

    clock.advance_seconds(60);
    // The second sync names blind75 alone. Lists are joined with the stored ones, while positions
    // merge by key: neetcode150 keeps 3, blind75 goes from 0 to 7 in its old place, and
    // neetcode250 is appended with 1.
    auto again = _problem("two-sum", true, "blind75", 7);
    again.list_positions.set("neetcode250", 1);
    again.title = "Two Sum \u00e9";
    // Unlike lists, the plain catalog columns follow the newest result, so a value the site no
    // longer gives is cleared to null instead of being kept.
    again.difficulty.reset();
    again.category.reset();
    r.problems = {again};
    apply_sync_result(conn, r);
    row = conn.query_one("SELECT * FROM problems WHERE slug = 'two-sum'");
    EXPECT_EQ((*row)["lists"].as_text(), R"(["blind75", "neetcode150"])");
    EXPECT_EQ((*row)["list_positions"].as_text(), R"({"neetcode150": 3, "blind75": 7, "neetcode250": 1})");
    EXPECT_EQ((*row)["title"].as_text(), "Two Sum \u00e9");
    EXPECT_TRUE((*row)["difficulty"].is_null());
    EXPECT_TRUE((*row)["category"].is_null());
    EXPECT_EQ((*row)["created_at"].as_text(), NOW);
    EXPECT_EQ((*row)["updated_at"].as_text(), "2026-03-01T09:01:00+00:00");
}

TEST_F(SyncApplyTest, StoredSolveDataOnlyImproves) {
    SyncResult r;
    auto p = _problem("two-sum", true);
    p.first_success_at = iso("2026-01-10T10:00:00+00:00");
    p.last_success_at = iso("2026-01-20T10:00:00+00:00");
    p.timestamp_source = "leetcode_api";
    r.problems = {p, _problem("unknown-status", std::nullopt), _problem("unsolved", false)};
    apply_sync_result(conn, r);
    auto row = _progress(conn, "two-sum");
    EXPECT_EQ(row["first_success_at_source"].as_text(), "leetcode_api");
    EXPECT_EQ(row["first_seen_solved_at"].as_text(), NOW);
    auto unknown = _progress(conn, "unknown-status");
    EXPECT_EQ(unknown["solved_status"].as_int(), 0);
    // An unknown status is stored as unsolved with the fallback source "neetcode", since the
    // problem brought no solved_source of its own.
    EXPECT_EQ(unknown["solved_status_source"].as_text(), "neetcode");
    EXPECT_EQ(unknown["first_success_at_source"].as_text(), "unavailable");
    EXPECT_TRUE(unknown["first_seen_solved_at"].is_null());

    // The site now says unsolved, with an earlier first and a later and an earlier last.
    clock.advance_seconds(3600);
    // Solved does not go back: the site's false leaves status 1, its source and
    // first_seen_solved_at as the first sync wrote them. Of the fields checked, just
    // last_success_at, its source and the sync time move.
    auto later = _problem("two-sum", false);
    later.first_success_at = iso("2026-01-01T10:00:00+00:00");
    later.last_success_at = iso("2026-01-25T01:00:00+05:00");  // 2026-01-24T20:00Z: later
    later.timestamp_source = "neetcode";
    auto now_solved = _problem("unsolved", true);
    r.problems = {later, now_solved};
    apply_sync_result(conn, r);
    row = _progress(conn, "two-sum");
    EXPECT_EQ(row["solved_status"].as_int(), 1);
    EXPECT_EQ(row["solved_status_source"].as_text(), "neetcode_practice_page");
    EXPECT_EQ(row["first_success_at"].as_text(), "2026-01-10T10:00:00+00:00");  // a reported first fills gaps only
    EXPECT_EQ(row["last_success_at"].as_text(), "2026-01-25T01:00:00+05:00");
    EXPECT_EQ(row["last_success_at_source"].as_text(), "neetcode");
    EXPECT_EQ(row["first_seen_solved_at"].as_text(), NOW);
    EXPECT_EQ(row["last_synced_at"].as_text(), "2026-03-01T10:00:00+00:00");
    EXPECT_EQ(_progress(conn, "unsolved")["first_seen_solved_at"].as_text(), "2026-03-01T10:00:00+00:00");

    // Later is judged by instant: 01:00 UTC on the 25th is after the stored 20:00 UTC on the
    // 24th, though this text sorts before the stored one.
    later.last_success_at = iso("2026-01-24T23:00:00-02:00");
    r.problems = {later};
    apply_sync_result(conn, r);
    EXPECT_EQ(_progress(conn, "two-sum")["last_success_at"].as_text(), "2026-01-24T23:00:00-02:00");
}

TEST_F(SyncApplyTest, SubmissionsDeduplicateAndPropagateDates) {
    auto id = add_problem(conn, "two-sum");
    add_progress(conn, id, true, std::string("2026-01-10T10:00:00+00:00"), std::string("2026-01-10T10:00:00+00:00"));
    conn.commit();
    const std::string saved = NOW;
    // Same UTC date and status as a stored one: not stored, but dates still move.
    add_submission(conn, id, "seed", std::string("2026-01-10T10:00:00+00:00"), "accepted", "neetcode_github_repo");
    // The return value counts new_submission prompts, not stored rows, so it is 0 both for a
    // duplicate and for a stored row that prompts nothing. The row counts show which of the two
    // happened.
    EXPECT_EQ(_record_submission(conn, _sub("two-sum", "2026-01-10T12:00:00+00:00", "accepted", "a"), saved), 0);
    EXPECT_EQ(count_rows(conn, "submissions"), 1);
    EXPECT_EQ(_progress(conn, "two-sum")["last_success_at"].as_text(), "2026-01-10T12:00:00+00:00");
    // The calendar date is the UTC one: 23:30 at -05:00 on the 10th is the 11th, a new day;
    // 08:00 at +05:00 on the 11th is the same UTC day as that one.
    _record_submission(conn, _sub("two-sum", "2026-01-10T23:30:00-05:00", "accepted", "b"), saved);
    EXPECT_EQ(count_rows(conn, "submissions"), 2);
    // 08:00 at +05:00 is 03:00 UTC, before the 04:30 UTC of the stored one, so besides being a
    // duplicate it leaves last_success_at alone.
    _record_submission(conn, _sub("two-sum", "2026-01-11T08:00:00+05:00", "accepted", "b2"), saved);
    EXPECT_EQ(count_rows(conn, "submissions"), 2);
    EXPECT_EQ(_progress(conn, "two-sum")["last_success_at"].as_text(), "2026-01-10T23:30:00-05:00");
    // An accepted solve on an earlier day moves first_success_at back and brings its source along.
    // The failed one an hour later shares that date but not the status, so it gets a row of its
    // own: 2 + 2 = 4.
    _record_submission(conn, _sub("two-sum", "2026-01-09T08:00:00+00:00", "accepted", "c", "neetcode"), saved);
    _record_submission(conn, _sub("two-sum", "2026-01-09T09:00:00+00:00", "failed", "d"), saved);
    EXPECT_EQ(count_rows(conn, "submissions"), 4);
    auto row = _progress(conn, "two-sum");
    EXPECT_EQ(row["first_success_at"].as_text(), "2026-01-09T08:00:00+00:00");
    EXPECT_EQ(row["first_success_at_source"].as_text(), "neetcode");

    // Undated ones are told apart by their id; unknown slugs are dropped.
    EXPECT_EQ(_record_submission(conn, _sub("two-sum", std::nullopt, "accepted", "gh:abc:two-sum"), saved), 0);
    EXPECT_EQ(_record_submission(conn, _sub("two-sum", std::nullopt, "accepted", "gh:abc:two-sum"), saved), 0);
    EXPECT_EQ(_record_submission(conn, _sub("nope", "2026-01-09T08:00:00+00:00"), saved), 0);
    EXPECT_EQ(count_rows(conn, "submissions"), 5);
    // Nor is an undated submission without an id stored twice.
    auto no_id = _sub("two-sum", std::nullopt, "accepted", "");
    no_id.external_id.reset();
    _record_submission(conn, no_id, saved);
    _record_submission(conn, no_id, saved);
    EXPECT_EQ(count_rows(conn, "submissions"), 6);
    EXPECT_EQ(count_rows(conn, "pending_events"), 0);  // nothing here is live activity
}

TEST_F(SyncApplyTest, FreshSubmissionsRaisePrompts) {
    auto old_solve = add_problem(conn, "old-solve");
    add_progress(conn, old_solve, false);
    auto fresh = add_problem(conn, "fresh");
    add_progress(conn, fresh, false);
    auto reviewed = add_problem(conn, "reviewed");
    add_progress(conn, reviewed, true, std::string("2026-01-10T10:00:00+00:00"));
    conn.execute("INSERT INTO review_state (problem_id, card_json, due_at) VALUES (?, '{}', ?)", {reviewed, NOW});
    conn.commit();

    // More than five minutes ago: solved quietly.
    EXPECT_EQ(_record_submission(conn, _sub("old-solve", "2026-03-01T08:54:59+00:00"), NOW), 0);
    auto row = _progress(conn, "old-solve");
    EXPECT_EQ(row["solved_status"].as_int(), 1);
    EXPECT_EQ(row["solved_status_source"].as_text(), "neetcode_github_repo");
    EXPECT_EQ(row["first_seen_solved_at"].as_text(), NOW);
    EXPECT_EQ(count_rows(conn, "pending_events"), 0);

    // A failed one never solves; a fresh accepted one solves with a prompt, once.
    EXPECT_EQ(_record_submission(conn, _sub("fresh", "2026-03-01T08:58:00+00:00", "failed", "f"), NOW), 0);
    EXPECT_EQ(_progress(conn, "fresh")["solved_status"].as_int(), 0);
    // 03:58 at -05:00 is 08:58 UTC, two minutes ago. It shares its UTC date with the failed one
    // but not the status, so it is no duplicate. The solve raises an event, yet the result is 0
    // because newly_solved prompts are not counted.
    EXPECT_EQ(_record_submission(conn, _sub("fresh", "2026-03-01T03:58:00-05:00"), NOW), 0);
    auto event = conn.query_one("SELECT * FROM pending_events WHERE problem_id = ?", {fresh});
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["kind"].as_text(), "newly_solved");
    EXPECT_EQ((*event)["detail"].as_text(), "Valid submission detected \u2014 problem solved.");
    EXPECT_TRUE((*event)["submission_id"].is_null());
    // Raising the same prompt again adds nothing while the first one is pending, so a problem
    // found solved twice prompts once.
    _raise_newly_solved(conn, fresh, NOW);
    EXPECT_EQ(count_rows(conn, "pending_events"), 1);

    // A problem under review gets a "new_submission" prompt, even from a time ahead of now.
    EXPECT_EQ(_record_submission(conn, _sub("reviewed", "2026-03-01T09:03:00+00:00", "accepted", "r"), NOW), 1);
    event = conn.query_one("SELECT * FROM pending_events WHERE problem_id = ?", {reviewed});
    EXPECT_EQ((*event)["kind"].as_text(), "new_submission");
    EXPECT_EQ((*event)["detail"].as_text(), "Successful submission at 2026-03-01T09:03:00+00:00");
    EXPECT_EQ((*event)["submission_id"].as_int(),
              conn.scalar("SELECT id FROM submissions WHERE external_submission_id = 'r'").as_int());
    EXPECT_EQ(_progress(conn, "reviewed")["last_success_at"].as_text(), "2026-03-01T09:03:00+00:00");
    // The same activity again is a duplicate and prompts nothing.
    EXPECT_EQ(_record_submission(conn, _sub("reviewed", "2026-03-01T09:04:00+00:00", "accepted", "r2"), NOW), 0);
}

TEST_F(SyncApplyTest, FirstSyncImportsQuietlyLaterOnesAnnounce) {
    SyncResult r;
    r.problems = {_problem("a", true), _problem("b", false)};
    // A first import marks and counts the solve and sets up its review state, but raises no
    // prompt, so a long solve history does not turn into a flood of events.
    auto first = apply_sync_result(conn, r);
    EXPECT_TRUE(first.first_sync);
    EXPECT_EQ(first.newly_solved, 1);
    EXPECT_EQ(count_rows(conn, "pending_events"), 0);
    EXPECT_EQ(first.review_states_initialized, 1);
    _finish_a_sync(conn);

    r.problems = {_problem("a", true), _problem("b", true), _problem("c", true)};
    // Both submissions count as ingested although zzz has no problem row and is dropped: the
    // figure is what came in, not what was stored. Their date is a month before NOW, far outside
    // the live window, so submission_events stays 0.
    r.submissions = {_sub("b", "2026-02-01T10:00:00+00:00"), _sub("zzz", "2026-02-01T10:00:00+00:00")};
    auto second = apply_sync_result(conn, r);
    EXPECT_FALSE(second.first_sync);
    EXPECT_EQ(json_text::dumps_spaced(second.to_json()),
              R"({"problems_seen": 3, "solved_total": 3, "newly_solved": 2, "submissions_ingested": 2, )"
              R"("submission_events": 0, "review_states_initialized": 2, "review_states_upgraded": 0, )"
              R"("first_sync": false})");
    auto details = conn.query("SELECT detail FROM pending_events WHERE kind = 'newly_solved' ORDER BY problem_id");
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0][0].as_text(), "First successful solve detected on NeetCode.");
    // The card of b rests on the submission's date, seen in the same save.
    EXPECT_EQ(conn.scalar("SELECT init_case FROM review_state WHERE problem_id = ?", {_id(conn, "b")}).as_text(),
              "exact_history");
}

// Here both ends may move, unlike a first date reported by the catalog, which only fills a gap: an
// earlier success replaces first_success_at even when one is stored.
TEST_F(SyncApplyTest, PropagationComparesInstantsAcrossOffsets) {
    auto id = add_problem(conn, "p");
    add_progress(conn, id, true, std::string("2026-01-11T01:00:00+00:00"), std::string("2026-01-11T01:00:00+00:00"));
    // 23:30 at -05:00 on the 10th is 04:30 UTC on the 11th: later, though its text sorts first.
    propagate_success_date(conn, id, "2026-01-10T23:30:00-05:00", "neetcode_github_repo");
    auto row = _progress(conn, "p");
    EXPECT_EQ(row["first_success_at"].as_text(), "2026-01-11T01:00:00+00:00");
    EXPECT_EQ(row["last_success_at"].as_text(), "2026-01-10T23:30:00-05:00");
    // 06:00 at +09:00 on the 11th is 21:00 UTC on the 10th: earlier, though its text sorts later.
    propagate_success_date(conn, id, "2026-01-11T06:00:00+09:00", "neetcode");
    EXPECT_EQ(_progress(conn, "p")["first_success_at"].as_text(), "2026-01-11T06:00:00+09:00");
    EXPECT_EQ(_progress(conn, "p")["first_success_at_source"].as_text(), "neetcode");
    propagate_success_date(conn, 9999, "2026-01-11T06:00:00+09:00", "neetcode");  // no row: nothing
}
