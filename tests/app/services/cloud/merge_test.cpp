// The merge rules: which version of an entity wins, what each upsert and delete does
// to the local rows, the link pass, adoption of a scope, and the schedule repair that
// makes every device's card the same.
#include "app/services/cloud/merge.h"

#include <gtest/gtest.h>

#include "app/db.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/services/cloud/canonical.h"
#include "app/services/cloud/entities.h"
#include "app/services/cloud/outbox.h"
#include "app/services/review_changes.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::services::cloud {
namespace {

using namespace drillwise::testing;
using nlohmann::json;

// event() stamps this scope on payloads as source_account, and the fixture's SetUp stores the same
// value as data_account_key, so an event built without an account belongs to the device under
// test. A test that wants a foreign scope puts its own source_account in the payload, and one that
// tests adoption leaves the setting unset.
constexpr const char* SCOPE = "neetcode:alice";

// The tests fill this with designated initializers, which must follow the order of declaration, so
// moving a field breaks the calls that name it together with a neighbour.
struct Ev {
    int64_t seq = 0;
    std::string type = "setting";
    std::string id = "e1";
    std::string operation = "upsert";
    json payload = json::object();
    // Time is what the rank compares first, so this far-off year puts an event ahead of versions
    // with earlier times unless a test overrides it.
    std::string occurred_at = "2090-03-01T10:00:00+00:00";
    // Revision breaks a tie in time, and event_id breaks a tie in revision. Two events for one
    // entity that keep all three defaults tie completely and the second is skipped, so a test that
    // sends a further version must raise one of them.
    int64_t revision = 1;
    std::string event_id = "a";
};

json event(const Ev& e) {
    // Works on a copy, since the Ev is const. The scope is added only where the payload names
    // none, which lets a test pass an account of its own.
    json p = e.payload;
    // Catalogue problems belong to no scope.
    if (!p.contains("source_account") && e.type != "problem") p["source_account"] = SCOPE;
    // The braces become a JSON object because each element is a pair that starts with a string.
    return {{"seq", e.seq},         {"event_id", e.event_id}, {"entity_type", e.type},
            {"entity_id", e.id},    {"operation", e.operation}, {"revision", e.revision},
            {"occurred_at", e.occurred_at}, {"payload", p}};
}

class Merge : public ::testing::Test {
  protected:
    // Must stay declared before conn: the connection is opened from this directory, and members
    // are destroyed in reverse order, so the connection closes before the directory goes.
    TempDataDir dir;
    db::Connection conn = dir.connect();
    // With an account already stored, apply() finds a scope to compare with, so no test of this
    // fixture depends on adoption.
    void SetUp() override { db::set_setting(conn, "data_account_key", SCOPE); }

    // The list is converted to a JSON array, so a single event still arrives as a page of one.
    MergeCounts apply(std::initializer_list<json> events) { return apply_events(conn, json(events)); }
    std::string setting(const char* key) { return db::get_setting(conn, key); }
    // The tests read a null result as "no such row" too. Selecting the constant 1 tells a missing
    // row from a null column, which a query for the column itself cannot do.
    db::Value one(const std::string& sql, std::initializer_list<db::Value> params = {}) {
        return conn.scalar(sql, params);
    }
};

// Leaves source_account out, so event() adds the shared scope.
json deadline(const std::string& value) { return {{"key", "deadline"}, {"value", value}}; }

// The cases share one database and run in order, each against the version that the earlier ones
// left behind, so they cannot be reordered or removed alone.
TEST_F(Merge, TheRankOfAnEventDecidesWhetherItWins) {
    struct Case {
        const char* what;
        Ev ev;
        bool applied;
        const char* value_after;
    };
    // After the third case the winning rank is 1 March, revision 1, id "b". The fourth loses on
    // its February time although its revision is 9 and its id "z". The fifth wins with the default
    // id "a", which sorts below "b", because revision 2 beats 1 before ids are looked at.
    const Case cases[] = {
        {"first version", {.payload = deadline("v1")}, true, "v1"},
        {"the same event again", {.payload = deadline("v1")}, false, "v1"},
        {"same time and revision, greater event id", {.payload = deadline("v2"), .event_id = "b"}, true, "v2"},
        {"older time, higher revision", {.payload = deadline("v3"), .occurred_at = "2090-02-01T00:00:00+00:00",
                                          .revision = 9, .event_id = "z"}, false, "v2"},
        {"same time, higher revision", {.payload = deadline("v4"), .revision = 2}, true, "v4"},
        {"later time", {.payload = deadline("v5"), .occurred_at = "2090-03-02T00:00:00+00:00"}, true, "v5"},
    };
    for (Case c : cases) {
        // All the cases get one id, derived from scope and key, because ranks are compared between
        // versions of the same entity. The loop variable is a copy so that it can be filled in
        // here.
        c.ev.id = setting_entity_id(SCOPE, "deadline");
        MergeCounts counts = apply({event(c.ev)});
        EXPECT_EQ(counts.applied, c.applied ? 1 : 0) << c.what;
        EXPECT_EQ(counts.skipped, c.applied ? 0 : 1) << c.what;
        EXPECT_EQ(setting("deadline"), c.value_after) << c.what;
    }
    // What arrived is tracked, so staging does not send it back.
    // (and the other settings, never chosen, are defaults, which do not travel).
    EXPECT_EQ(prepare_outbox(conn).upserts, 0);

    // This device's own staged event coming back is a no-op.
    db::set_setting(conn, "deadline", "mine");
    // Staging turns the local value "mine" into a pending event, which is then taken from the
    // outbox as it would be sent.
    prepare_outbox(conn);
    json own = pending_events(conn, 49).back();
    // Only the seq is changed. The event id, time and revision stay as staged, so this is the very
    // version the device already tracks.
    own["seq"] = 99;
    // Changed without staging it again, so the check can tell a skip from an apply: applying the
    // returned event would put "mine" back.
    db::set_setting(conn, "deadline", "changed since");
    EXPECT_EQ(apply({own}).skipped, 1);
    EXPECT_EQ(setting("deadline"), "changed since");
}

// Each bad event has one thing wrong with it, so that a single missing check shows up in the
// counts or in the settings.
TEST_F(Merge, EventsOfOtherScopesTypesAndShapesAreSkippedOrDropped) {
    json other_scope = event({.payload = {{"key", "deadline"}, {"value", "x"}, {"source_account", "leetcode:alice"}}});
    json unknown_type = event({.type = "badge", .id = "b1"});
    json no_id = event({.id = ""});
    json bad_operation = event({.operation = "merge", .payload = deadline("y")});
    json local_setting = event({.id = "s2", .payload = {{"key", "show_browser_during_sync"}, {"value", "1"}}});
    // Seven items go in, but the counts below add up to five: one applied and four skipped. The
    // other two are dropped without being counted, and none of them stops the rest of the page.
    MergeCounts c = apply_events(
        conn, json::array({other_scope, unknown_type, no_id, bad_operation, local_setting, 42, json{{"payload", 1}}}));
    EXPECT_EQ(c.applied, 1);  // the setting that does not travel is recorded, and changes nothing
    EXPECT_EQ(c.skipped, 4);
    // An "x" here would mean that the other account's event got in, and a "y" that an unknown
    // operation was taken for an upsert.
    EXPECT_NE(setting("deadline"), "x");
    EXPECT_NE(setting("deadline"), "y");
    EXPECT_EQ(setting("show_browser_during_sync"), "0");
}

// Nothing is staged before the first apply, so the account has no version yet of either local
// choice. That is the state in which an incoming default must lose, however new it is.
TEST_F(Merge, ADefaultNeverWinsOverAChoiceTheAccountHasNotSeen) {
    // This device chose a deadline before it joined: another device's default (newer, as
    // staging times go) does not take it away, and it is left for staging to send.
    db::set_setting(conn, "deadline", "2027-03-01");
    db::set_setting(conn, "max_new_per_day", "2");
    const std::string deadline_id = setting_entity_id(SCOPE, "deadline");
    // Three outcomes in one page: a default against a local choice is skipped, a choice against a
    // choice is applied, and a setting never set here takes the value that arrives.
    MergeCounts c = apply({event({.id = deadline_id, .payload = deadline("")}),
                           event({.id = setting_entity_id(SCOPE, "max_new_per_day"),
                                  .payload = {{"key", "max_new_per_day"}, {"value", "3"}}}),
                           event({.id = setting_entity_id(SCOPE, "buffer_days"),
                                  .payload = {{"key", "buffer_days"}, {"value", "14"}}})});
    EXPECT_EQ(c.skipped, 1);
    EXPECT_EQ(setting("deadline"), "2027-03-01");
    EXPECT_EQ(setting("max_new_per_day"), "3");  // a choice over a choice: the newer wins
    EXPECT_EQ(setting("buffer_days"), "14");
    // The last step depends on this call as well. Staging gives the deadline a tracked version,
    // and from then on an incoming default is judged by rank like any other value.
    StagingCounts staged = prepare_outbox(conn);
    EXPECT_EQ(staged.upserts, 1);  // the deadline; what was received goes back as nothing
    // The count of one does not say which setting was staged, so the payload text is searched for
    // the date.
    EXPECT_EQ(one("SELECT count(*) FROM cloud_sync_outbox WHERE entity_type = 'setting' AND payload LIKE '%2027-03-01%'")
                  .as_int(),
              1);

    // Once the account has a version of it, a later default is a choice like any other
    // (the user set the deadline back to none on another device).
    apply({event({.id = deadline_id, .payload = deadline(""), .occurred_at = "2095-01-01T00:00:00+00:00",
                  .event_id = "later"})});
    // The same value that was skipped above now wins: its time in 2095 is later than that of the
    // staged version.
    EXPECT_EQ(setting("deadline"), "");
}

TEST_F(Merge, CatalogueProblemsApplyUnderEveryScopeAndRefuseWhatNoPageCouldShow) {
    // lists and list_positions are strings that hold JSON text, not nested JSON, so they can be
    // malformed while the payload around them is still valid.
    const json two_sum = {{"problem_slug", "two-sum"},  {"title", "Two Sum"},   {"difficulty", "Easy"},
                          {"category", "Arrays & Hashing"}, {"url", "https://neetcode.io/problems/two-sum"},
                          {"lists", R"(["neetcode150","blind75"])"}, {"list_positions", R"({"blind75":1,"neetcode150":1})"}};
    // A placeholder from a review that arrived first takes the catalogue's words.
    _problem_id(conn, "two-sum");
    conn.commit();
    json broken = two_sum;
    broken["lists"] = "not json";
    json untitled = two_sum;
    untitled.erase("title");
    // All three payloads name the slug two-sum, so a refused one that got through would write to
    // the same row that is checked below. Only the first has the id derived from the slug, which
    // lets staging match it later.
    MergeCounts c = apply({event({.type = "problem", .id = catalogue_entity_id("two-sum"), .payload = two_sum}),
                           event({.type = "problem", .id = "p2", .payload = broken}),
                           event({.type = "problem", .id = "p3", .payload = untitled})});
    EXPECT_EQ(c.applied, 1);
    EXPECT_EQ(c.skipped, 2);
    auto row = conn.query_one("SELECT title, difficulty, category, url, lists, list_positions FROM problems "
                              "WHERE slug = 'two-sum'");
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)[0].as_text(), "Two Sum");
    EXPECT_EQ((*row)[1].as_text(), "Easy");
    EXPECT_EQ((*row)[2].as_text(), "Arrays & Hashing");
    EXPECT_EQ((*row)[4].as_text(), R"(["neetcode150","blind75"])");
    // Still one row, so the placeholder was filled in and no second problem was added beside it.
    EXPECT_EQ(one("SELECT count(*) FROM problems").as_int(), 1);
    // What arrived is what staging builds again: nothing goes back.
    prepare_outbox(conn);
    EXPECT_EQ(one("SELECT count(*) FROM cloud_sync_outbox WHERE entity_type = 'problem'").as_int(), 0);
}

// A review names its submission by cloud id, while the local row needs a local row id. That id may
// not exist when the review is stored, so the link has to be resolved after the page's rows are
// in.
TEST_F(Merge, ReviewsLinkToSubmissionsThatArriveLaterInThePage) {
    const json sub = {{"problem_slug", "two-sum"}, {"external_submission_id", "9"},
                      {"submitted_at", "2026-03-01T09:00:00+00:00"}, {"status", "accepted"}};
    // "S" is the entity id of the submission event, not its external id "9".
    const json review = {{"problem_slug", "two-sum"}, {"reviewed_at", "2026-03-01T10:00:00+00:00"},
                         {"rating", "good"}, {"triggering_submission_cloud_id", "S"}};
    // The review comes first in seq order; the list order does not matter.
    MergeCounts c = apply({event({.seq = 2, .type = "submission", .id = "S", .payload = sub}),
                           event({.seq = 1, .type = "review", .id = "R", .payload = review})});
    EXPECT_EQ(c.applied, 2);
    // Both sides are looked up by cloud id, because the local row ids are assigned on insert and
    // the test cannot know them in advance.
    EXPECT_EQ(one("SELECT triggering_submission_id FROM reviews WHERE cloud_id = 'R'"),
              one("SELECT id FROM submissions WHERE cloud_id = 'S'"));
    // The placeholder problem takes a title from its slug.
    EXPECT_EQ(one("SELECT title FROM problems WHERE slug = 'two-sum'").as_text(), "Two Sum");
    // The payload names no source, so the row gets this fallback.
    EXPECT_EQ(one("SELECT source FROM submissions").as_text(), "cloud");

    // A later version naming a submission this device never saw keeps the link it has;
    // a new review naming one gets none.
    json renamed = review;
    // The note changes together with the link, so the test can tell that the new version was
    // applied even though its submission is unknown.
    renamed["triggering_submission_cloud_id"] = "never-arrives";
    renamed["note"] = "edited";
    // R already exists with the same time and event id, so it needs revision 2 to win. R2 is new
    // and has no earlier version to beat.
    apply({event({.seq = 3, .type = "review", .id = "R", .payload = renamed, .revision = 2}),
           event({.seq = 4, .type = "review", .id = "R2", .payload = renamed})});
    EXPECT_EQ(one("SELECT note FROM reviews WHERE cloud_id = 'R'").as_text(), "edited");
    EXPECT_EQ(one("SELECT triggering_submission_id FROM reviews WHERE cloud_id = 'R'"),
              one("SELECT id FROM submissions WHERE cloud_id = 'S'"));
    EXPECT_TRUE(one("SELECT triggering_submission_id FROM reviews WHERE cloud_id = 'R2'").is_null());
}

// Solve dates are merged, not replaced: the earliest first success and the latest last success
// survive, and each date keeps its own source. The status simply follows the winning event.
TEST_F(Merge, ProgressKeepsKnownSolveDatesAndTakesTheStatus) {
    const int64_t p = add_problem(conn, {.slug = "two-sum"});
    conn.execute(
        "INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at, first_success_at_source, "
        "last_success_at_source) VALUES (?, 1, '2026-01-05T00:00:00+00:00', '2026-01-10T00:00:00+00:00', 'neetcode', "
        "'neetcode')",
        {p});
    conn.commit();
    // Flattens the row into strings, with null as an empty one, so that a single comparison covers
    // the status and both date and source pairs.
    auto dates = [&] {
        auto r = conn.query_one(
            "SELECT solved_status, first_success_at, first_success_at_source, last_success_at, last_success_at_source "
            "FROM progress WHERE problem_id = ?",
            {p});
        return std::vector<std::string>{std::to_string((*r)[0].as_int()), (*r)[1].text_or_empty(),
                                        (*r)[2].text_or_empty(), (*r)[3].text_or_empty(), (*r)[4].text_or_empty()};
    };
    // review_state is an empty object on purpose. A null there asks for the card to be removed, as
    // the next test shows.
    auto progress = [](json first, json last, int solved) {
        return json{{"problem_slug", "two-sum"}, {"solved_status", solved}, {"first_success_at", first},
                    {"first_success_at_source", "leetcode"}, {"last_success_at", last},
                    {"last_success_at_source", "leetcode"}, {"review_state", json::object()}};
    };
    // The null dates erase nothing, while the status still drops from 1 to 0.
    apply({event({.type = "progress", .id = "P", .payload = progress(nullptr, nullptr, 0)})});
    EXPECT_EQ(dates(), (std::vector<std::string>{"0", "2026-01-05T00:00:00+00:00", "neetcode",
                                                 "2026-01-10T00:00:00+00:00", "neetcode"}));
    apply({event({.type = "progress", .id = "P",
                  .payload = progress("2026-01-01T00:00:00+00:00", "2026-01-08T00:00:00+00:00", 1), .revision = 2})});
    // 1 January is earlier than the stored 5 January, so the first success moves and its source
    // becomes leetcode. 8 January is earlier than the stored 10 January, so the last success stays
    // with neetcode.
    EXPECT_EQ(dates(), (std::vector<std::string>{"1", "2026-01-01T00:00:00+00:00", "leetcode",
                                                 "2026-01-10T00:00:00+00:00", "neetcode"}));
    // A solve date a replay could not read is refused whole.
    EXPECT_EQ(apply({event({.type = "progress", .id = "P", .payload = progress("last spring", nullptr, 0),
                            .revision = 3})})
                  .skipped,
              1);
    // The refused event carried status 0 and had a revision high enough to win, so a status still
    // at 1 shows that no part of it was applied.
    EXPECT_EQ(dates()[0], "1");
}

// Two problems get the same null card. They differ only in that one has a review, which is what
// decides between a rebuilt card and none.
TEST_F(Merge, ANullCardIsDeletedAndRebuiltFromTheReviewsThatRemain) {
    const int64_t reviewed = add_problem(conn, {.slug = "two-sum"});
    add_card(conn, reviewed, {.due_at = "2026-01-01T00:00:00+00:00"});
    add_review(conn, reviewed, {.reviewed_at = "2026-02-01T10:00:00+00:00", .rating = "good"});
    const int64_t idle = add_problem(conn, {.slug = "valid-anagram"});
    add_card(conn, idle, {.due_at = "2026-01-01T00:00:00+00:00"});
    conn.commit();
    apply({event({.type = "progress", .id = "P1", .payload = {{"problem_slug", "two-sum"}, {"review_state", nullptr}}}),
           event({.type = "progress", .id = "P2",
                  .payload = {{"problem_slug", "valid-anagram"}, {"review_state", nullptr}}})});
    // Without a review there is nothing to replay, so the card stays deleted.
    EXPECT_TRUE(one("SELECT 1 FROM review_state WHERE problem_id = ?", {idle}).is_null());
    // The reviewed problem's card is the replay of its review.
    auto row = conn.query_one("SELECT rs.due_at, r.next_due_at, rs.init_case FROM review_state rs "
                              "JOIN reviews r ON r.problem_id = rs.problem_id WHERE rs.problem_id = ?",
                              {reviewed});
    ASSERT_TRUE(row);
    // The card's due time must be the one held by its last review. The seeded date, 1 January, is
    // a month before that review took place and would not match.
    EXPECT_EQ((*row)[0], (*row)[1]);
    EXPECT_EQ((*row)[2].as_text(), "reviewed");
}

// The incoming submission has the problem and external id "111" of a local row but another cloud
// id, which makes it the same submission under a new name.
TEST_F(Merge, ASubmissionSeenUnderAnotherIdIsRekeyedNotDuplicated) {
    const int64_t p = add_problem(conn, {.slug = "two-sum"});
    const int64_t s = add_submission(conn, p, "2026-01-01T10:00:00+00:00", "111");
    const int64_t r = add_review(conn, p, {.reviewed_at = "2026-01-02T10:00:00+00:00", .triggering_submission_id = s});
    conn.commit();
    // Staging gives the local row its cloud id and starts tracking it, so it must run before that
    // id is read.
    prepare_outbox(conn);
    const std::string old_id = one("SELECT cloud_id FROM submissions").as_text();
    apply({event({.type = "submission", .id = "NEW",
                  .payload = {{"problem_slug", "two-sum"}, {"external_submission_id", "111"},
                              {"submitted_at", "2026-01-01T10:00:00+00:00"}, {"status", "accepted"},
                              {"source", "neetcode"}}})});
    EXPECT_EQ(one("SELECT count(*) FROM submissions").as_int(), 1);
    EXPECT_EQ(one("SELECT cloud_id FROM submissions").as_text(), "NEW");
    // The row keeps its local id and only its cloud id changes. Deleting and inserting again would
    // break this link, since a deleted submission is cleared from the reviews that point to it.
    EXPECT_EQ(one("SELECT triggering_submission_id FROM reviews WHERE id = ?", {r}).as_int(), s);
    EXPECT_TRUE(one("SELECT 1 FROM cloud_sync_entities WHERE entity_id = ?", {old_id}).is_null());
    // The old id is gone from tracking, so the next staging deletes nothing.
    EXPECT_EQ(prepare_outbox(conn).deletes, 0);
}

TEST_F(Merge, DeletesActByIdOrByTheSlugAndKeyTheyName) {
    const int64_t p = add_problem(conn, {.slug = "two-sum"});
    add_progress(conn, p);
    add_card(conn, p, {.due_at = "2026-01-01T00:00:00+00:00"});
    const int64_t s = add_submission(conn, p, "2026-01-01T10:00:00+00:00", "111");
    add_review(conn, p, {.reviewed_at = "2026-01-02T10:00:00+00:00", .triggering_submission_id = s});
    // Gives the submission a second row that refers to it, besides the review, so that the delete
    // has both references to clear.
    add_pending_event(conn, p, {.submission_id = s});
    conn.commit();
    db::set_setting(conn, "deadline", "2026-12-31");
    // Needed before the ids are read: the deletes below find the submission and the review by the
    // cloud ids that staging assigned.
    prepare_outbox(conn);
    const std::string sub_id = one("SELECT cloud_id FROM submissions").as_text();
    const std::string review_id = one("SELECT cloud_id FROM reviews").as_text();
    const json bare = json::object();  // what a staged delete carries besides the scope

    MergeCounts c = apply({event({.type = "submission", .id = sub_id, .operation = "delete", .payload = bare,
                                  .revision = 2})});
    EXPECT_EQ(c.applied, 1);
    EXPECT_EQ(one("SELECT count(*) FROM submissions").as_int(), 0);
    // Neither the review nor the pending event may go on pointing at the row that was removed.
    EXPECT_TRUE(one("SELECT triggering_submission_id FROM reviews").is_null());
    EXPECT_TRUE(one("SELECT submission_id FROM pending_events").is_null());

    // "S" and "P" match no id this device has given out, and the payloads name neither key nor
    // slug, so there is no telling which local row is meant.
    apply({event({.type = "setting", .id = "S", .operation = "delete", .payload = bare}),
           event({.type = "progress", .id = "P", .operation = "delete", .payload = bare})});
    EXPECT_EQ(setting("deadline"), "2026-12-31");  // without key or slug: nothing
    EXPECT_FALSE(one("SELECT 1 FROM progress").is_null());
    // These reuse the ids, time and event id of the first attempt, so without revision 2 they
    // would tie with it and be skipped.
    apply({event({.type = "setting", .id = "S", .operation = "delete", .payload = {{"key", "deadline"}},
                  .revision = 2}),
           event({.type = "progress", .id = "P", .operation = "delete", .payload = {{"problem_slug", "two-sum"}},
                  .revision = 2}),
           event({.type = "review", .id = review_id, .operation = "delete", .payload = bare, .revision = 2})});
    EXPECT_EQ(setting("deadline"), "");
    EXPECT_TRUE(one("SELECT 1 FROM progress").is_null());
    // Deleting the progress takes the card with it. The problem's only review is deleted in the
    // same page, so no replay brings the card back.
    EXPECT_TRUE(one("SELECT 1 FROM review_state").is_null());
    EXPECT_EQ(one("SELECT count(*) FROM reviews").as_int(), 0);
}

// A replay needs a time it can parse and a rating it knows. A bad value in either field refuses
// the review, but an empty rating has a default and is accepted.
TEST_F(Merge, ReviewsThatCouldNeverBeReplayedAreSkipped) {
    // Carries no rating, so the events made from it with a bad time are refused for the time
    // alone.
    const json good = {{"problem_slug", "two-sum"}, {"reviewed_at", "2026-03-01T10:00:00+00:00"}};
    json no_time = good, bad_time = good, bad_rating = good, no_rating = good;
    no_time.erase("reviewed_at");
    bad_time["reviewed_at"] = "yesterday";
    bad_rating["rating"] = "meh";
    no_rating["rating"] = "";
    MergeCounts c = apply({event({.seq = 1, .type = "review", .id = "A", .payload = no_time}),
                           event({.seq = 2, .type = "review", .id = "B", .payload = bad_time}),
                           event({.seq = 3, .type = "review", .id = "C", .payload = bad_rating}),
                           event({.seq = 4, .type = "review", .id = "D", .payload = no_rating})});
    EXPECT_EQ(c.skipped, 3);
    EXPECT_EQ(c.applied, 1);
    // The empty rating is stored as "good" and the absent help level as "none".
    EXPECT_EQ(one("SELECT rating FROM reviews WHERE cloud_id = 'D'").as_text(), "good");
    EXPECT_EQ(one("SELECT help_level FROM reviews WHERE cloud_id = 'D'").as_text(), "none");
}

// Uses no fixture, because the fixture stores an account before each test and adoption needs a
// device that has none.
TEST(MergeAdoption, AnEmptyDeviceAdoptsTheFirstAccountNamedAndKeepsIt) {
    TempDataDir dir;
    auto conn = dir.connect();
    const json legacy = event({.id = "L", .payload = {{"key", "deadline"}, {"value", "x"},
                                                      {"source_account", "legacy:pre-accounts"}}});
    const json bob = event({.seq = 2, .id = "B", .payload = {{"key", "deadline"}, {"value", "bob's"},
                                                             {"source_account", "leetcode:bob"}}});
    const json alice = event({.seq = 1, .id = "A", .payload = {{"key", "target_list"}, {"value", "blind75"},
                                                               {"source_account", "neetcode:alice"}}});
    // List order decides (not seq), and another installation's legacy events adopt nothing.
    MergeCounts c = apply_events(conn, json::array({legacy, bob, alice}));
    EXPECT_EQ(db::get_setting(conn, "data_account_key"), "leetcode:bob");
    EXPECT_EQ(c.applied, 1);
    EXPECT_EQ(c.skipped, 2);
    EXPECT_EQ(db::get_setting(conn, "deadline"), "bob's");
    // Once adopted, another account's events are another scope.
    apply_events(conn, json::array({alice}));
    EXPECT_EQ(db::get_setting(conn, "data_account_key"), "leetcode:bob");

    // A device with study data keeps the legacy scope.
    TempDataDir used;
    auto c2 = used.connect();
    // One progress row is enough to count as study data, so bob's event is not allowed to claim
    // this device.
    add_progress(c2, add_problem(c2, {.slug = "two-sum"}));
    c2.commit();
    apply_events(c2, json::array({bob}));
    EXPECT_EQ(db::get_setting(c2, "data_account_key"), "");
}

// Two devices, one history: the card a device rebuilds from merged reviews after a late
// progress event brought an older card is the very card the rating device made.
TEST(MergeRepair, ALateOlderCardIsReplayedIntoTheRatingDevicesCard) {
    // Both reviews take their time from this clock, which makes the resulting cards repeatable. It
    // is moved forward before the second rating.
    FixedClock clock(iso("2026-03-01T09:00:00+00:00"));
    std::vector<json> events;
    std::string card_after_first, card_after_second;
    {
        // The rating device lives only in this block. The events and the two card texts are all
        // that the second device is given or compared with.
        TempDataDir a;
        auto conn = a.connect();
        db::set_setting(conn, "data_account_key", SCOPE);
        const int64_t p = add_problem(conn, {.slug = "two-sum"});
        add_progress(conn, p, {.first_success_at = "2026-01-10T08:00:00+00:00"});
        // The card a practice-site sync gives a solved problem.
        const auto seeded = scheduler::init_from_history(iso("2026-01-10T08:00:00+00:00"), std::nullopt, "two-sum");
        add_card(conn, p, {.due_at = to_iso(seeded.due_at), .card_json = seeded.card_json});
        conn.commit();
        services::record_review(conn, p, {.rating = "good"}, std::nullopt);
        card_after_first = conn.scalar("SELECT card_json FROM review_state").as_text();
        clock.set(iso("2026-03-04T18:30:00+00:00"));
        services::record_review(conn, p, {.rating = "hard", .note = "slow"}, std::nullopt);
        card_after_second = conn.scalar("SELECT card_json FROM review_state").as_text();
        int64_t seq = 0;
        // Only reviews and progress are passed on, which makes three events: two reviews and one
        // progress. The second device is never sent the problem itself and has to create it from
        // the slug.
        for (const auto& e : current_entities(conn)) {
            if (e.entity_type != "review" && e.entity_type != "progress") continue;
            json payload = e.payload();
            if (e.entity_type == "progress") {
                // The late event: same entity, an older card, a later time than anything else.
                payload["review_state"]["card_json"] = card_after_first;
                payload["review_state"]["due_at"] = "2026-03-03T09:00:00+00:00";
            }
            // The progress event is dated 9 March and the reviews 4 March, so the outdated card
            // comes from the newest event and replaying the reviews is what has to correct it.
            events.push_back(event({.seq = ++seq, .type = e.entity_type, .id = e.entity_id, .payload = payload,
                                    .occurred_at = e.entity_type == "progress" ? "2026-03-09T00:00:00+00:00"
                                                                                : "2026-03-04T18:30:00+00:00"}));
        }
    }
    // Guards the test itself: if both ratings gave the same card, the comparison below would pass
    // without any repair.
    ASSERT_NE(card_after_first, card_after_second);
    TempDataDir b;
    auto conn = b.connect();
    db::set_setting(conn, "data_account_key", SCOPE);
    MergeCounts c = apply_events(conn, json(events));
    EXPECT_EQ(c.applied, 3);
    // Compared as text, so the rebuilt card must match the rating device's card exactly, not just
    // fall due at the same time.
    EXPECT_EQ(conn.scalar("SELECT card_json FROM review_state").as_text(), card_after_second);
    // The due time must come from the latest review, not from the 3 March value that the late
    // event carried.
    EXPECT_EQ(conn.scalar("SELECT due_at FROM review_state").as_text(),
              conn.scalar("SELECT next_due_at FROM reviews ORDER BY reviewed_at DESC LIMIT 1").as_text());
}

}  // namespace
}  // namespace drillwise::services::cloud
