// The daily loop's routes against a real database: what rating, editing and answering
// prompts write, where they send the user, and what they refuse.
#include "app/web/today_review.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>

#include "app/db.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/web/review_actions.h"
#include "app/web/review_page.h"
#include "app/web/today_page.h"
#include "app/web/undo_notice.h"
#include "support/app_server.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::web {
namespace {

using namespace drillwise::testing;

// Pins both sides of the two switches: hour 11 is still morning and 12 is afternoon, hour 17 is
// still afternoon and 18 is evening. The ends of the day, 0 and 23, are covered too.
TEST(TodayRules, GreetingByLocalHour) {
    const std::pair<int, const char*> cases[] = {
        {0, "Good morning"}, {11, "Good morning"}, {12, "Good afternoon"},
        {17, "Good afternoon"}, {18, "Good evening"}, {23, "Good evening"}};
    for (auto [hour, want] : cases) EXPECT_EQ(greeting_for_hour(hour), want) << hour;
}

TEST(TodayRules, PreviewDistances) {
    const std::pair<double, const char*> cases[] = {
        {0.2, "~1h"}, {1.49, "~1h"}, {1.5, "2h"}, {2.5, "2h"}, {24, "24h"}, {36, "36h"},
        {47.9, "48h"}, {48, "2d"}, {60, "2d"} /* 2.5 days */, {84, "4d"} /* 3.5 days */, {288, "12d"}};
    for (auto [hours, want] : cases) EXPECT_EQ(preview_rel(hours), want) << hours;
}

// Only a count of one takes the singular; zero is worded like the larger numbers.
TEST(TodayRules, ClearedMessage) {
    EXPECT_EQ(cleared_message(0), "0 pending activity prompts cleared.");
    EXPECT_EQ(cleared_message(1), "1 pending activity prompt cleared.");
    EXPECT_EQ(cleared_message(3), "3 pending activity prompts cleared.");
}

// Fixture for the route tests: requests go through the client to a running server, and the rows
// they leave behind are read through the test's own connection. Members are built in the order
// declared and destroyed in reverse, so the connection opens inside an existing data directory,
// and the client goes before the server it talks to.
class DailyLoop : public ::testing::Test {
  protected:
    TempDataDir dir;
    // The time stays at 15:00 UTC on March 10, 2026 until a test advances it. Exact timestamps, "0
    // s ago" and day counts in the expectations below all depend on this value.
    FixedClock clock{iso("2026-03-10T15:00:00+00:00"), 0};
    db::Connection conn = dir.connect();
    AppServer app;
    std::unique_ptr<httplib::Client> cli = app.client();

    // Adds a problem and commits at once, so a request sent next finds a stored row. The commit
    // also covers whatever else the test had written on this connection and not yet committed.
    int64_t problem(const std::string& slug) {
        int64_t id = add_problem(conn, {.slug = slug, .category = "Arrays & Hashing"});
        conn.commit();
        return id;
    }
    // Sends the form url-encoded and without an Accept header, which the routes answer as they
    // would a script: a refusal comes back as JSON. The result is empty if the request itself
    // failed, hence the ASSERT_TRUE checks before it is dereferenced.
    httplib::Result post(const std::string& path, const httplib::Params& form) { return cli->Post(path.c_str(), form); }
    // As a browser posts the page's form: it wants the page back, not JSON.
    httplib::Result browser_post(const std::string& path, const httplib::Params& form) {
        // The Accept header is the only difference from post(); with it a refused form comes back
        // as an HTML page holding what was typed.
        return cli->Post(path.c_str(), httplib::Headers{{"Accept", "text/html"}}, form);
    }
    // Runs a query that yields one number on the test's connection, so it reports what is stored
    // and not what a response claims.
    int64_t count(const std::string& sql, std::initializer_list<db::Value> params = {}) {
        return conn.scalar(sql, params).as_int();
    }
};

TEST_F(DailyLoop, RatingANewProblemCreatesItsCard) {
    int64_t id = problem("two-integer-sum");
    // The blank help level stands for a form field left alone and is stored as "none" below. The
    // "more" value has to survive into the redirect.
    auto res = post("/review/" + std::to_string(id), {{"rating", "good"}, {"help_level", ""}, {"more", "1"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    // The newest undo record belongs to the rating just posted, since nothing else has written one
    // in this database. Its id is what the redirect must carry, so that Today can offer to take
    // the change back.
    const int64_t undo = conn.scalar("SELECT max(id) FROM review_undo").as_int();
    EXPECT_EQ(res->get_header_value("Location"), "/?more=1&undo=" + std::to_string(undo));

    auto review = conn.query_one("SELECT * FROM reviews WHERE problem_id = ?", {id});
    ASSERT_TRUE(review);
    EXPECT_EQ((*review)["rating"].as_text(), "good");
    EXPECT_EQ((*review)["reviewed_at"].as_text(), "2026-03-10T15:00:00+00:00");
    EXPECT_EQ((*review)["used_hint"].as_int(), 0);
    EXPECT_EQ((*review)["help_level"].as_text(), "none");
    // Fields that were not posted are stored as NULL, not as empty text. The submission link is
    // NULL as well, because this problem has no submission.
    EXPECT_TRUE((*review)["note"].is_null());
    EXPECT_TRUE((*review)["failure_reason"].is_null());
    EXPECT_TRUE((*review)["triggering_submission_id"].is_null());

    auto state = conn.query_one("SELECT * FROM review_state WHERE problem_id = ?", {id});
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["init_case"].as_text(), "reviewed");
    EXPECT_EQ((*state)["historical_date_known"].as_int(), 1);
    // The due time is kept twice, on the review and on the card, and the two must be the same
    // text.
    EXPECT_EQ((*state)["due_at"].as_text(), (*review)["next_due_at"].as_text());
}

TEST_F(DailyLoop, RatingKeepsTheCardRowAndRecordsHelpAndNotes) {
    int64_t id = problem("valid-sudoku");
    // An existing card with values a fresh rating would not give it (compare "reviewed" and 1 in
    // the test above), so the checks at the end can tell an updated row from a replaced one.
    add_card(conn, id, {.due_at = "2026-03-01T00:00:00+00:00", .historical_date_known = 0, .init_case = "status_only"});
    conn.commit();
    auto res = post("/review/" + std::to_string(id), {{"rating", "hard"},
                                                      {"help_level", "hint"},
                                                      {"note", "watch the box index"},
                                                      {"failure_reason", "Edge-case mistake"},
                                                      {"more", "0"}});
    ASSERT_TRUE(res);
    // A "more" of 0 is dropped from the address, leaving only the undo id.
    EXPECT_EQ(res->get_header_value("Location"), "/?undo=" + std::to_string(conn.scalar("SELECT max(id) FROM review_undo").as_int()));
    auto r = conn.query_one("SELECT * FROM reviews WHERE problem_id = ?", {id});
    // The older yes-or-no hint column is derived from the help level: "hint" gives 1 here, while
    // "none" gave 0 in the test above.
    EXPECT_EQ((*r)["used_hint"].as_int(), 1);
    EXPECT_EQ((*r)["help_level"].as_text(), "hint");
    EXPECT_EQ((*r)["note"].as_text(), "watch the box index");
    EXPECT_EQ((*r)["failure_reason"].as_text(), "Edge-case mistake");
    auto state = conn.query_one("SELECT * FROM review_state WHERE problem_id = ?", {id});
    EXPECT_EQ((*state)["init_case"].as_text(), "status_only");  // only the card and due time change
    EXPECT_EQ((*state)["historical_date_known"].as_int(), 0);
    EXPECT_EQ((*state)["due_at"].as_text(), (*r)["next_due_at"].as_text());
}

// Two open prompts for one problem, each tied to its own submission. A single rating has to close
// both, and the review links to the submission of March 10 rather than the one of March 9.
TEST_F(DailyLoop, RatingResolvesEveryPromptAndLinksTheNewestSubmission) {
    int64_t id = problem("anagram-groups");
    int64_t older = add_submission(conn, id, "2026-03-09T10:00:00+00:00", "a");
    int64_t newer = add_submission(conn, id, "2026-03-10T10:00:00+00:00", "b");
    add_pending_event(conn, id, {.submission_id = older, .detected_at = "2026-03-09T11:00:00+00:00"});
    add_pending_event(conn, id, {.submission_id = newer, .detected_at = "2026-03-10T11:00:00+00:00"});
    conn.commit();
    // An empty event_id counts as no prompt chosen and is accepted, unlike "1x", which is refused
    // in the next test.
    ASSERT_TRUE(post("/review/" + std::to_string(id), {{"rating", "easy"}, {"event_id", ""}}));
    EXPECT_EQ(count("SELECT count(*) FROM pending_events WHERE resolved = 0"), 0);
    EXPECT_EQ(conn.scalar("SELECT triggering_submission_id FROM reviews").as_int(), newer);
}

TEST_F(DailyLoop, BadInputIsRefusedWithAClearStatusAndWritesNothing) {
    int64_t id = problem("car-fleet");
    // One open prompt is planted so that the last check can show a refused rating did not resolve
    // it on the way.
    add_pending_event(conn, id);
    conn.commit();
    const std::string page = "/review/" + std::to_string(id);
    struct Case {
        std::string path;
        httplib::Params form;
        int status;
        const char* says;
    };
    // Malformed or unlisted values give 422 and name the problem; ids that are whole numbers but
    // match no row, 0 and -1 included, give 404. The bytes ff and fe cannot occur in UTF-8, and c3
    // opens a two-byte sequence that 28 cannot finish. The note with a NUL needs its explicit
    // length of 8, or the string would end at "cut".
    const Case cases[] = {
        {page, {{"rating", "perfect"}}, 422, "again, hard, good or easy"},
        {page, {{"rating", "good"}, {"event_id", "1x"}}, 422, "event_id"},
        {page, {{"note", "no rating"}}, 422, "\"rating\""},
        {page, {{"rating", "good"}, {"note", std::string("bad \xff\xfe bytes")}}, 422, "UTF-8"},
        {page, {{"rating", "good"}, {"failure_reason", std::string("\xc3\x28")}}, 422, "UTF-8"},
        {page, {{"rating", "good"}, {"failure_reason", "The cat sat on the keyboard"}}, 422, "failure_reason"},
        {page, {{"rating", "good"}, {"help_level", "a friend"}}, 422, "help_level"},
        {page, {{"rating", "good"}, {"note", std::string("cut\0here", 8)}}, 422, "NUL"},
        {"/review/999", {{"rating", "good"}}, 404, "no problem 999"},
        {"/review/0", {{"rating", "good"}}, 404, "no problem 0"},
        {"/review/-1", {{"rating", "good"}}, 404, "no problem -1"},
    };
    // The posts share one database, so the counts after the loop cover the whole table: a single
    // case that wrote something would show there.
    for (const auto& c : cases) {
        auto res = post(c.path, c.form);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path << " " << res->body;
        EXPECT_NE(res->body.find(c.says), std::string::npos) << res->body;
    }
    EXPECT_EQ(count("SELECT count(*) FROM reviews"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM review_state"), 0);
    // Still one open prompt: the refusal comes before any prompt is resolved.
    EXPECT_EQ(count("SELECT count(*) FROM pending_events WHERE resolved = 0"), 1);
}

TEST_F(DailyLoop, ALongNoteComesBackWithTheRatingFormInsteadOfBeingLost) {
    int64_t id = problem("car-fleet");
    conn.commit();
    const std::string page = "/review/" + std::to_string(id);
    // 3,000 CJK characters: 27,000 bytes url-encoded, far past the HTTP library's 8 KiB
    // form limit, and well within the note limit: it is stored.
    std::string cjk;
    // Each pass appends one character of three bytes, 9,000 bytes in the end, and url-encoding
    // writes each of those bytes as three.
    for (int i = 0; i < 3000; ++i) cjk += "\xe6\xbc\xa2";
    auto ok = post(page, {{"rating", "good"}, {"note", cjk}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 303);
    EXPECT_EQ(conn.scalar("SELECT note FROM reviews").as_text(), cjk);

    // Past the limit: nothing is stored and the page shows the note as typed, the
    // message right below it.
    std::string long_note(10'001, 'x');
    // One character over the limit of 10,000, the smallest note that is refused. The failure
    // reason is a listed one, so the note is the only field at fault.
    auto refused = browser_post(page, {{"rating", "hard"}, {"note", long_note}, {"failure_reason", "Implementation bug"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422);
    // Searched as one unbroken string, so it proves several things together: the field points to
    // its message, takes the focus, holds the full note, and is followed directly by the error.
    EXPECT_NE(refused->body.find("aria-describedby=\"note-error\" autofocus>" + long_note +
                                 "</textarea><p class=\"field-error\" id=\"note-error\">Notes can be at most 10000 "
                                 "characters; this one has 10001."),
              std::string::npos)
        << "the typed note is kept, the message beside it";
    // A valid field beside the refused one keeps its choice, so the user need not pick it again.
    EXPECT_NE(refused->body.find("<option value=\"Implementation bug\" selected>"), std::string::npos);
    EXPECT_NE(refused->body.find("The rating was not saved: correct the marked field and rate again."), std::string::npos);
    // The one review is the earlier accepted note; the refused post added none.
    EXPECT_EQ(count("SELECT count(*) FROM reviews"), 1);
}

TEST_F(DailyLoop, ARefusedRatingOrEditComesBackBesideItsFieldWithTheRestKept) {
    int64_t id = problem("car-fleet");
    const std::string page = "/review/" + std::to_string(id);
    // A reason and a help level outside the lists, and a NUL in the note: all three said.
    auto refused = browser_post(page, {{"rating", "good"},
                                       {"failure_reason", "Cosmic rays"},
                                       {"help_level", "a friend"},
                                       {"note", std::string("stack of\0fleets", 15)}});
    // The explicit length of 15 is 8 for "stack of", 1 for the NUL and 6 for "fleets"; without it
    // the note would stop at the NUL and be valid.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422);
    const std::string& body = refused->body;
    EXPECT_NE(body.find("id=\"failure_reason-error\">Choose one of the listed reasons.</p>"), std::string::npos);
    EXPECT_NE(body.find("id=\"help_level-error\">Choose one of the listed kinds of help.</p>"), std::string::npos);
    EXPECT_NE(body.find("id=\"note-error\">Remove the NUL character from this text"), std::string::npos);
    // The posted reason is not in the list, yet it is rendered as a selected option. Otherwise the
    // browser would silently fall back to another choice.
    EXPECT_NE(body.find("<option value=\"Cosmic rays\" selected>"), std::string::npos) << "what was posted stays chosen";
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, put where the NUL was. The
    // literal is split because the "f" of "fleets" is a hex digit and would be read as part of the
    // last escape.
    EXPECT_NE(body.find("stack of\xEF\xBF\xBD" "fleets</textarea>"), std::string::npos) << "the note, its NUL shown";
    // With several fields at fault the sentence says "fields"; the test above, with one, expects
    // "field".
    EXPECT_NE(body.find("The rating was not saved: correct the marked fields and rate again."), std::string::npos);
    EXPECT_EQ(count("SELECT count(*) FROM reviews"), 0);

    // A history entry: a review recorded elsewhere with a help level this form does not
    // offer still saves; a new level outside the list comes back in its open entry.
    int64_t review = add_review(conn, id, {.reviewed_at = "2026-03-09T10:00:00+00:00", .help_level = "pair programming"});
    conn.commit();
    const std::string entry = page + "/history/" + std::to_string(review);
    // The level is outside the list but equals the one already stored, and that is why it passes.
    // The list applies to a changed value, as the "telepathy" post further down shows.
    auto kept = post(entry, {{"action", "save"}, {"rating", "hard"}, {"help_level", "pair programming"}, {"note", "ok"}});
    EXPECT_EQ(kept->status, 303) << kept->body;
    // Joining the columns lets one comparison check both values of the same row.
    EXPECT_EQ(conn.scalar("SELECT rating || '|' || help_level FROM reviews WHERE id = ?", {review}).as_text(),
              "hard|pair programming");
    auto bad = browser_post(entry, {{"action", "save"}, {"rating", "easy"}, {"help_level", "telepathy"}, {"note", "typed again"}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 422);
    const std::string rid = std::to_string(review);
    // The entry must come back expanded, or its error would be hidden inside a closed element.
    EXPECT_NE(bad->body.find("<details class=\"history-item\" open>"), std::string::npos);
    // Field ids in the history carry the review's id, which keeps them distinct from other entries
    // and from the rating form on the same page.
    EXPECT_NE(bad->body.find("id=\"h" + rid + "-help-error\">Choose one of the listed kinds of help.</p>"), std::string::npos);
    EXPECT_NE(bad->body.find(">typed again</textarea>"), std::string::npos) << "the edit's note is kept";
    EXPECT_NE(bad->body.find("<option value=\"easy\" selected>"), std::string::npos) << "and its rating";
    EXPECT_NE(bad->body.find("The review was not saved: correct the marked field and save again."), std::string::npos);
    // The row still holds the values of the accepted save, so neither the new rating nor the new
    // note was written on its own.
    EXPECT_EQ(conn.scalar("SELECT rating || '|' || note FROM reviews WHERE id = ?", {review}).as_text(), "hard|ok");
    // A script gets the refusal as JSON, naming the field.
    auto script = post(entry, {{"action", "save"}, {"rating", "easy"}, {"note", std::string(10'001, 'x')}});
    EXPECT_EQ(script->status, 422);
    // In each error the first element of "loc" is the part of the request and the second is the
    // field name.
    EXPECT_EQ(nlohmann::json::parse(script->body)["detail"][0]["loc"][1], "note");
}

TEST_F(DailyLoop, PathsAndQueriesMustBeWholeNumbers) {
    struct Case {
        const char* path;
        const char* loc;
    };
    // One bad number in the path and two in the query, on different routes. The first element of
    // "loc" must tell which part was wrong.
    for (const Case& c : {Case{"/review/abc", "path"}, Case{"/?more=x", "query"}, Case{"/review/1?event_id=x", "query"}}) {
        auto res = cli->Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, 422) << c.path;
        auto body = nlohmann::json::parse(res->body);
        EXPECT_EQ(body["detail"][0]["loc"][0], c.loc) << c.path;
    }
    // This id is a proper number, so it passes parsing and fails only at the lookup: 404 instead
    // of 422.
    auto gone = cli->Get("/review/12345");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404) << "no problem: the missing page, not Today in its place";
}

TEST_F(DailyLoop, ReviewPagePreviewsAFreshCard) {
    int64_t id = problem("two-integer-sum");
    // Both query values must come back as hidden fields of the form, so the rating post carries
    // them on. No prompt 7 was created here, and the page still renders with that id. The preview
    // reads 24h and not 1d because days start at 48 hours.
    auto res = cli->Get(("/review/" + std::to_string(id) + "?more=1&event_id=7").c_str());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // A card never reviewed learns in a one-day step when rated Again.
    EXPECT_NE(res->body.find("next in 24h"), std::string::npos);
    EXPECT_NE(res->body.find("name=\"event_id\" value=\"7\""), std::string::npos);
    EXPECT_NE(res->body.find("name=\"more\" value=\"1\""), std::string::npos);
    EXPECT_NE(res->body.find("class=\"anim-twosum\""), std::string::npos) << "the catalogue's animation is embedded";
}

TEST_F(DailyLoop, OutsideAddressesAndTitlesCannotScript) {
    // The title holds markup and the address a script scheme. Both are data from a problem row and
    // must not reach the page in working form.
    int64_t id = add_problem(conn, {.slug = "x", .title = "<img src=x onerror=alert(1)>", .url = "javascript:alert(1)"});
    conn.commit();
    for (const std::string& path : {"/review/" + std::to_string(id), std::string("/?more=1")}) {
        auto res = cli->Get(path.c_str());
        // Asserted first, because an error page would lack both strings and let the checks below
        // pass without testing anything.
        ASSERT_EQ(res->status, 200) << path;
        EXPECT_EQ(res->body.find("javascript:"), std::string::npos) << path;
        EXPECT_EQ(res->body.find("<img src=x"), std::string::npos) << path;
    }
}

TEST_F(DailyLoop, EditingReplaysTheHistory) {
    int64_t id = problem("is-anagram");
    for (const char* r : {"again", "good", "good"}) {
        post("/review/" + std::to_string(id), {{"rating", r}});
        // Moves the clock three days after each rating, so the reviews fall on March 10, 13 and
        // 16. Distinct times give the ORDER BY reviewed_at queries below a definite first and last
        // row.
        clock.advance_seconds(3 * 86400);
    }
    auto first = conn.scalar("SELECT id FROM reviews WHERE problem_id = ? ORDER BY reviewed_at LIMIT 1", {id}).as_int();
    const std::string page = "/review/" + std::to_string(id);

    // The oldest review is edited on purpose: the schedule of the two later ones builds on it, so
    // they must be recomputed as well.
    auto res = post(page + "/history/" + std::to_string(first), {{"action", "save"}, {"rating", "easy"}, {"help_level", "none"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Location"),
              page + "?undo=" + std::to_string(conn.scalar("SELECT max(id) FROM review_undo").as_int()) + "#history");
    EXPECT_EQ(conn.scalar("SELECT rating FROM reviews WHERE id = ?", {first}).as_text(), "easy");
    // After the replay the last review's next due time and the card's due time must agree. A
    // change to the edited row alone could leave them apart.
    EXPECT_EQ(conn.scalar("SELECT next_due_at FROM reviews WHERE problem_id = ? ORDER BY reviewed_at DESC LIMIT 1", {id}).as_text(),
              conn.scalar("SELECT due_at FROM review_state WHERE problem_id = ?", {id}).as_text());

    // Not one of the four words: nothing changes.
    res = post(page + "/history/" + std::to_string(first), {{"action", "save"}, {"rating", "superb"}});
    // The redirect has no undo id, since nothing was changed that could be taken back. An unknown
    // rating is answered here with a redirect, not with a 422.
    EXPECT_EQ(res->get_header_value("Location"), page + "#history");
    EXPECT_EQ(conn.scalar("SELECT rating FROM reviews WHERE id = ?", {first}).as_text(), "easy");

    // A review of another problem is not this problem's to edit.
    int64_t other = problem("other");
    res = post("/review/" + std::to_string(other) + "/history/" + std::to_string(first), {{"action", "delete"}});
    // The post goes back to the page of the problem named in the path, and the count after it
    // shows that the first problem still has its three reviews.
    EXPECT_EQ(res->get_header_value("Location"), "/review/" + std::to_string(other));
    EXPECT_EQ(count("SELECT count(*) FROM reviews WHERE problem_id = ?", {id}), 3);

    res = post(page + "/history/" + std::to_string(first), {{"action", "delete"}});
    EXPECT_EQ(count("SELECT count(*) FROM reviews WHERE problem_id = ?", {id}), 2);
    // A missing action is refused outright; no default is assumed.
    EXPECT_EQ(post(page + "/history/" + std::to_string(first), {{"rating", "good"}})->status, 422);  // no action
}

TEST_F(DailyLoop, DeletingTheOnlyReviewWithoutDatesLeavesAFreshCardDueNow) {
    int64_t id = problem("min-stack");
    post("/review/" + std::to_string(id), {{"rating", "good"}});
    auto rid = conn.scalar("SELECT id FROM reviews").as_int();
    post("/review/" + std::to_string(id) + "/history/" + std::to_string(rid), {{"action", "delete"}});
    EXPECT_EQ(count("SELECT count(*) FROM reviews"), 0);
    // The card row stays, with its due time set to the present moment of the fixed clock, as no
    // review, solve date or submission is left to schedule from.
    EXPECT_EQ(conn.scalar("SELECT due_at FROM review_state WHERE problem_id = ?", {id}).as_text(), "2026-03-10T15:00:00+00:00");
}

TEST_F(DailyLoop, PromptAnswersAndTheWayBack) {
    int64_t id = problem("daily-temperatures");
    add_progress(conn, id, {.first_success_at = "2026-03-09T12:00:00+00:00"});
    int64_t rate = add_pending_event(conn, id, {.kind = "newly_solved"});
    int64_t sched = add_pending_event(conn, id, {.kind = "newly_solved"});
    int64_t dismiss = add_pending_event(conn, id);
    conn.commit();

    // Choosing to rate only opens the rating form with the prompt's id attached. The "next"
    // address is not used, and the prompt stays open until a rating is posted.
    auto res = post("/events/" + std::to_string(rate), {{"action", "rate"}, {"next", "/reviews"}});
    EXPECT_EQ(res->get_header_value("Location"), "/review/" + std::to_string(id) + "?event_id=" + std::to_string(rate));
    EXPECT_EQ(conn.scalar("SELECT resolved FROM pending_events WHERE id = ?", {rate}).as_int(), 0);

    // Scheduling does the work at once: it creates the card, resolves the prompt and follows
    // "next", query included.
    res = post("/events/" + std::to_string(sched), {{"action", "schedule"}, {"next", "/reviews?sort=due"}});
    EXPECT_EQ(res->get_header_value("Location"), "/reviews?sort=due");
    EXPECT_EQ(count("SELECT count(*) FROM review_state WHERE problem_id = ?", {id}), 1);
    EXPECT_EQ(conn.scalar("SELECT resolved FROM pending_events WHERE id = ?", {sched}).as_int(), 1);

    // Four addresses that must not be followed. Browsers read a leading "//" as another host and
    // treat a backslash like a slash, so the second is the same case in disguise; the third is
    // absolute, and the last lacks the leading slash of a local path. Today is the fallback for
    // them.
    for (const char* away : {"//evil.example/x", "/\\evil.example", "https://evil.example/", "reviews"}) {
        res = post("/events/" + std::to_string(dismiss), {{"action", "dismiss"}, {"next", away}});
        EXPECT_EQ(res->get_header_value("Location"), "/") << away;
    }
    // An id with no prompt behind it is no error: the user is still sent to the local "next" page.
    // An id that is not a number is refused.
    EXPECT_EQ(post("/events/424242", {{"action", "dismiss"}, {"next", "/calendar"}})->get_header_value("Location"), "/calendar");
    EXPECT_EQ(post("/events/x", {{"action", "dismiss"}})->status, 422);
}

// A missing next date drops the whole "next review" part, separator included, as happens when no
// card is left to be due. The rating is passed for a deletion too but does not appear in its text.
TEST(TodayRules, ChangeSummaries) {
    const std::tuple<const char*, const char*, std::optional<std::string>, const char*> cases[] = {
        {"rate", "Good", "Jan 3", "Rated Good · next review Jan 3"},
        {"rate", "Again", "today", "Rated Again · next review today"},
        {"edit", "Easy", "Jan 9, 2027", "Review changed to Easy · next review Jan 9, 2027"},
        {"delete", "Hard", "tomorrow", "Review deleted · next review tomorrow"},
        {"delete", "Hard", std::nullopt, "Review deleted"},
    };
    for (const auto& [action, rating, next, want] : cases) EXPECT_EQ(change_summary(action, rating, next), want);
}

// A stray rating, said and taken back: the page names what happened and offers the Undo;
// the Undo returns to the problem with the study data as it was and the card it created
// gone.
TEST_F(DailyLoop, RatingSaysWhatHappenedAndUndoTakesItBack) {
    int64_t id = problem("valid-anagram");
    int64_t prompt = add_pending_event(conn, id, {.kind = "newly_solved"});
    conn.commit();
    auto res = post("/review/" + std::to_string(id), {{"rating", "good"}, {"event_id", std::to_string(prompt)}});
    ASSERT_TRUE(res);
    const std::string today = res->get_header_value("Location");
    // Takes what follows the five characters of "undo=". This works because the id is the last
    // thing in the address: "/?undo=12" gives "12".
    const std::string undo = today.substr(today.find("undo=") + 5);

    // The client does not follow redirects by default, so the test opens the target itself to see
    // the notice.
    auto page = cli->Get(today.c_str());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    EXPECT_NE(page->body.find("Rated Good · next review "), std::string::npos);
    EXPECT_NE(page->body.find("action=\"/undo/" + undo + "\""), std::string::npos);

    res = post("/undo/" + undo, {{"more", ""}});
    ASSERT_TRUE(res);
    // Undoing a rating leads to the problem, not back to Today, with the outcome passed as a
    // message in the query.
    EXPECT_EQ(res->get_header_value("Location"),
              "/review/" + std::to_string(id) + "?message=Rating+undone:+valid-anagram+is+as+it+was+before.");
    // Three things are taken back together: the review, the card the rating had created, and the
    // resolving of the prompt, which is open again.
    EXPECT_EQ(count("SELECT count(*) FROM reviews"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM review_state"), 0);
    EXPECT_EQ(conn.scalar("SELECT resolved FROM pending_events WHERE id = ?", {prompt}).as_int(), 0);

    // The notice of a change that is gone offers no Undo, and a second Undo says why.
    page = cli->Get(today.c_str());
    // The address still carries the used id, as it would after a reload or a step back in the
    // browser.
    EXPECT_EQ(page->body.find("action=\"/undo/"), std::string::npos);
    res = post("/undo/" + undo, {{"more", "1"}});
    EXPECT_EQ(res->get_header_value("Location"), "/?more=1&error=Nothing+to+undo:+that+change+was+already+taken+back.");
    EXPECT_EQ(post("/undo/x", {})->status, 422);
}

// Figures on one page must not contradict each other: a count beside a list counts what
// the list holds, a green pace does not hide a review backlog, a past due date says it is
// overdue, and 100% recall right after a rating says why.
TEST_F(DailyLoop, NumbersThatAgree) {
    db::set_setting(conn, "deadline", "2026-12-31");
    std::vector<int64_t> ids;
    // Due on March 20, 21 and 22, all after the fixed March 10, so at this point nothing is due
    // and Today can only offer to review ahead.
    for (int i = 0; i < 3; ++i) {
        ids.push_back(problem("later-" + std::to_string(i)));
        add_card(conn, ids.back(), {.due_at = "2026-03-2" + std::to_string(i) + "T12:00:00+00:00"});
    }
    problem("unsolved");  // keeps the pace about something
    conn.commit();
    auto ahead = cli->Get("/?more=1");
    ASSERT_EQ(ahead->status, 200);
    EXPECT_NE(ahead->body.find("Reviewing ahead <span class=\"count\">3</span>"), std::string::npos);
    EXPECT_NE(ahead->body.find("these are the 3 cards coming up next; none of them counts as due"), std::string::npos);

    // Ten reviews due under a cap of eight: on pace for new problems, but not shown as good news.
    for (int i = 0; i < 10; ++i) {
        int64_t id = problem("due-" + std::to_string(i));
        // The remainder keeps the day to one digit, as the text before it ends in a zero. Days run
        // from 1 to 9 and the tenth card falls on March 1 again, so all ten are past due.
        add_card(conn, id, {.due_at = "2026-03-0" + std::to_string(i % 9 + 1) + "T12:00:00+00:00"});
    }
    conn.commit();
    auto today = cli->Get("/");
    EXPECT_NE(today->body.find("On track: "), std::string::npos);
    // The pace text may say "On track", but the class that marks it as good news must be absent
    // while more reviews are due than today's set holds.
    EXPECT_EQ(today->body.find("pace-on"), std::string::npos);
    EXPECT_NE(today->body.find("10 reviews are due, more than today's 8."), std::string::npos);
    // The count beside the heading is the ten due reviews and not the cap of eight.
    EXPECT_NE(today->body.find("Reviews <span class=\"count\">10</span>"), std::string::npos);

    const std::string page = "/review/" + std::to_string(ids[0]);
    auto before = cli->Get(page.c_str());
    EXPECT_EQ(before->body.find("overdue</span>"), std::string::npos) << "due on Mar 20: not overdue";
    // Card due-0 was due on March 1 at 12:00 and the clock says March 10, 15:00. That is 9 days
    // and 3 hours, shown as 9 whole days.
    auto due = cli->Get(("/review/" + std::to_string(conn.scalar("SELECT id FROM problems WHERE slug = 'due-0'").as_int())).c_str());
    EXPECT_NE(due->body.find(">9 days overdue</span>"), std::string::npos);

    // Rated Again on purpose: the worst rating still gives 100% recall at that instant, which is
    // why the page has to explain the figure.
    post(page, {{"rating", "again"}});
    auto after = cli->Get(page.c_str());
    EXPECT_NE(after->body.find("100%"), std::string::npos);
    EXPECT_NE(after->body.find("just reviewed: right after any rating it is 100%"), std::string::npos);
}

// One study set through Today, a review page, the Calendar and Reviews: ten overdue
// cards under a cap of eight, unsolved problems of the list and no deadline.
TEST_F(DailyLoop, PagesAgreeOnOneStudySet) {
    std::vector<int64_t> due;
    for (int i = 0; i < 10; ++i) {
        due.push_back(problem("due-" + std::to_string(i)));
        add_progress(conn, due.back());  // solved, without a date: no relearn candidate
        add_card(conn, due.back(), {.due_at = "2026-03-0" + std::to_string(i % 9 + 1) + "T12:00:00+00:00"});
    }
    // Five are available, more than the two Today plans, so the number shown comes from the plan
    // and not from running out of problems.
    for (int i = 0; i < 5; ++i) problem("unsolved-" + std::to_string(i));
    conn.commit();

    // Without a deadline Today plans two new problems; the Calendar's today holds them too.
    auto today = cli->Get("/");
    ASSERT_EQ(today->status, 200);
    EXPECT_NE(today->body.find("New problems <span class=\"count\">2</span>"), std::string::npos);
    EXPECT_NE(today->body.find("All 10 cards are due by today; none is scheduled after today yet."),
              std::string::npos);
    auto calendar = cli->Get("/calendar");
    ASSERT_EQ(calendar->status, 200);
    EXPECT_NE(calendar->body.find("Tuesday, March 10: 10 reviews, 2 new (today)"), std::string::npos);
    // The Calendar counts every due review; it says that Today lists them up to the cap.
    EXPECT_NE(calendar->body.find("Today&apos;s 10 reviews are every review due now; the Today page lists 8 at a time"),
              std::string::npos)
        << calendar->body.substr(calendar->body.find("lede"), 400);

    // Beyond the cap the set refills after each rating: the header counts what it can.
    const std::string page = "/review/" + std::to_string(due[0]);
    auto before = cli->Get(page.c_str());
    // Ten due less the eight of today's set leaves two more due.
    EXPECT_NE(before->body.find("<b>8 left in today&apos;s set · 0 done, 2 more due</b> today"), std::string::npos)
        << before->body.substr(before->body.find("back-today"), 300);
    ASSERT_EQ(post(page, {{"rating", "again"}})->status, 303);
    // Back on the page just rated: it says so rather than calling the problem an extra.
    EXPECT_NE(cli->Get(page.c_str())->body.find(" · rated Again 0 s ago</span>"), std::string::npos);
    // Opened on a card not yet rated. One review is done, nine remain due, and the set is filled
    // up to eight again, so "more due" falls from two to one while "left" stays at eight.
    auto after = cli->Get(("/review/" + std::to_string(due[1])).c_str());
    EXPECT_NE(after->body.find("<b>8 left in today&apos;s set · 1 done, 1 more due</b> today"), std::string::npos)
        << after->body.substr(after->body.find("back-today"), 300);

    // Just rated Again: its recall reads 100% at once, but the line does not call it solid.
    auto reviews = cli->Get("/reviews");
    ASSERT_EQ(reviews->status, 200);
    EXPECT_NE(reviews->body.find("title=\"Predicted recall now: Relearning\""), std::string::npos);
    // Recall alone would suggest a solid card; the label has to take the fresh Again into account.
    EXPECT_EQ(reviews->body.find("title=\"Predicted recall now: Solid\""), std::string::npos);
}

// The rating form carries the newest review it showed; a post from a page the problem
// has moved on from asks first, and records only when the user confirms.
TEST_F(DailyLoop, AStaleFormAsksBeforeASecondReview) {
    const int64_t id = problem("two-integer-sum");
    const std::string page = "/review/" + std::to_string(id);
    auto shown = cli->Get(page.c_str());
    // Zero is the value for a problem without reviews.
    EXPECT_NE(shown->body.find("name=\"seen\" value=\"0\""), std::string::npos);

    ASSERT_EQ(browser_post(page, {{"rating", "good"}, {"seen", "0"}})->status, 303);
    const int64_t first = conn.scalar("SELECT max(id) FROM reviews").as_int();
    // Posts the same form a second time. It still says 0 while a review now exists, so the server
    // answers 409 and stores nothing.
    auto again = browser_post(page, {{"rating", "easy"}, {"note", "kept"}, {"seen", "0"}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 409);
    EXPECT_NE(again->body.find("Rated Good 0 s ago in another tab or before going back: record another review?"),
              std::string::npos);
    EXPECT_NE(again->body.find("Record Easy as another review"), std::string::npos);
    EXPECT_NE(again->body.find(">kept</textarea>"), std::string::npos) << "the note is kept";
    // The returned form carries the newest review's id, so sending it again counts as the
    // confirmation. The first case below does exactly that.
    EXPECT_NE(again->body.find("name=\"seen\" value=\"" + std::to_string(first) + "\""), std::string::npos);
    EXPECT_EQ(count("SELECT count(*) FROM reviews"), 1);

    // The order matters, as the cases share one problem and the review count runs on. The first
    // matches the newest review and adds a second one; by then the same id is out of date, so the
    // next case is refused. Without the field there is no check and a third is added, and a value
    // that is not a number is a 422.
    struct Case {
        httplib::Params form;
        bool browser;
        int status;
        int64_t reviews_after;
    } cases[] = {
        {{{"rating", "easy"}, {"seen", std::to_string(first)}}, true, 303, 2},  // confirmed
        {{{"rating", "good"}, {"seen", std::to_string(first)}}, false, 409, 2},  // a script: JSON
        {{{"rating", "good"}}, false, 303, 3},                                   // no field: as ever
        {{{"rating", "good"}, {"seen", "x1"}}, true, 422, 3},
    };
    for (const auto& c : cases) {
        auto res = c.browser ? browser_post(page, c.form) : post(page, c.form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        EXPECT_EQ(count("SELECT count(*) FROM reviews"), c.reviews_after);
    }
}

TEST_F(DailyLoop, ClearingPromptsCountsThem) {
    int64_t id = problem("trapping-rain-water");
    add_pending_event(conn, id);
    conn.commit();
    // The count is taken from what was open at the time: one prompt on the first call and none on
    // the second, which still succeeds.
    auto res = post("/events/clear", {});
    EXPECT_EQ(res->get_header_value("Location"), "/settings?message=1+pending+activity+prompt+cleared.");
    res = post("/events/clear", {});
    EXPECT_EQ(res->get_header_value("Location"), "/settings?message=0+pending+activity+prompts+cleared.");
}

TEST_F(DailyLoop, TodayShowsThePlanWithEveryPrompt) {
    int64_t id = problem("two-integer-sum");
    add_pending_event(conn, id);
    conn.commit();
    // The %26 decodes to an ampersand, which the page must escape again; finding "&amp;" below
    // covers both steps.
    auto res = cli->Get("/?message=Synced+%26+done");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // The fixed 15:00 lies between 12 and 17, hence the afternoon greeting.
    EXPECT_NE(res->body.find("Good afternoon"), std::string::npos);
    EXPECT_NE(res->body.find("Synced &amp; done"), std::string::npos);
    EXPECT_NE(res->body.find("action=\"/events/"), std::string::npos);
    EXPECT_NE(res->body.find("id=\"theme-toggle\""), std::string::npos);
}

}  // namespace
}  // namespace drillwise::web
