// Finding and shaping the study set through the routes: the search and filters of
// Problems and Reviews (a table of cases over one small catalogue), suspend / reset /
// set due from the review page and in bulk with their Undo and refusals, and the review
// log's CSV download and import.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "app/db.h"
#include "app/services/card_marks.h"
#include "app/web/card_mark_actions.h"
#include "app/web/params.h"
#include "app/web/problems_page.h"
#include "app/web/reviews_page.h"
#include "app/web/study_filter.h"
#include "support/app_server.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::web {
namespace {

using namespace drillwise::testing;

// Five problems of NeetCode 150 at 2026-03-10 15:00 UTC (local time UTC):
//   window  Sliding Window, Medium, reviewed Feb 20 (good), due today, recall ~0.8x
//   subarr  Sliding Window, Hard, reviewed Jan 1 (again), due Feb 1: overdue, low recall;
//           a review note "off by one in the window"
//   anagram Arrays, Easy, card never reviewed, due Mar 20 (new)
//   pal     Two Pointers, Easy, reviewed today (hard): learning, due tomorrow
//   lru     Linked List, Hard, no card, unsolved (new); on Blind 75 only
class StudySetRoutes : public ::testing::Test {
  protected:
    // Members are built in declaration order and destroyed in reverse, so the directory comes
    // before the connection opened in it, and the client goes away before the server it talks to.
    TempDataDir dir;
    // The expected results hang on this instant: what counts as due or overdue, which dates are
    // refused as past, and the date in the CSV file name. Moving it means working the fixture
    // dates out again.
    FixedClock clock{iso("2026-03-10T15:00:00+00:00"), 0};
    db::Connection conn = dir.connect();
    AppServer app;
    std::unique_ptr<httplib::Client> cli = app.client();
    int64_t window = 0, subarr = 0, anagram = 0, pal = 0, lru = 0;

    // Runs before each test, so a suspension or reset made in one test does not reach the next. A
    // failed ASSERT in here also keeps the test body from running.
    void SetUp() override {
        db::set_setting(conn, "target_list", "neetcode150");
        window = add_problem(conn, {.slug = "longest-substring",
                                    .title = "Longest Substring Without Repeating",
                                    .difficulty = "Medium",
                                    .category = "Sliding Window",
                                    .positions = {{"neetcode150", 1}}});
        subarr = add_problem(conn, {.slug = "min-window",
                                    .title = "Minimum Window Substring",
                                    .difficulty = "Hard",
                                    .category = "Sliding Window",
                                    .positions = {{"neetcode150", 2}}});
        anagram = add_problem(conn, {.slug = "valid-anagram",
                                     .title = "Valid Anagram",
                                     .difficulty = "Easy",
                                     .category = "Arrays",
                                     .positions = {{"neetcode150", 3}}});
        pal = add_problem(conn, {.slug = "valid-palindrome",
                                 .title = "Valid Palindrome",
                                 .difficulty = "Easy",
                                 .category = "Two Pointers",
                                 .positions = {{"neetcode150", 4}}});
        // The one problem with an explicit list membership besides the target list, which is what
        // lets list=blind75 single it out. It gets neither progress nor a card below, so Problems
        // shows it and Reviews does not.
        lru = add_problem(conn, {.slug = "lru-cache",
                                 .title = "LRU Cache",
                                 .difficulty = "Hard",
                                 .category = "Linked List",
                                 .lists = {"blind75", "neetcode150"},
                                 .positions = {{"neetcode150", 5}}});
        for (int64_t id : {window, subarr, anagram, pal}) add_progress(conn, id, {});
        // Due at 08:00 on a day whose clock stands at 15:00: seven hours past due, yet the filter
        // cases expect it under state=due and not under state=overdue. That makes it the boundary
        // between the two states.
        add_card(conn, window,
                 {.due_at = "2026-03-10T08:00:00+00:00",
                  .card_json = reviewed_card_json("2026-02-20T08:00:00+00:00", 20, "2026-03-10T08:00:00+00:00")});
        add_card(conn, subarr,
                 {.due_at = "2026-02-01T08:00:00+00:00",
                  .card_json = reviewed_card_json("2026-01-01T08:00:00+00:00", 3, "2026-02-01T08:00:00+00:00")});
        // No card_json and no review row, so this card has a due date but no rating or recall. The
        // rating and recall_below cases rely on it not matching.
        add_card(conn, anagram, {.due_at = "2026-03-20T08:00:00+00:00"});
        add_review(conn, window, {.reviewed_at = "2026-02-20T08:00:00+00:00", .rating = "good"});
        const int64_t r = add_review(conn, subarr, {.reviewed_at = "2026-01-01T08:00:00+00:00", .rating = "again"});
        // The mixed case is deliberate: a lower-case search has to find this note, while the CSV
        // test expects it back with its capitals intact.
        conn.execute("UPDATE reviews SET note = 'Off by one in the WINDOW' WHERE id = ?", {r});
        // Commit before the first request, because uncommitted rows are visible only to the
        // connection that wrote them, and the post below needs the problem and its progress to
        // exist.
        conn.commit();
        // A real rating: a learning card, due tomorrow.
        ASSERT_EQ(cli->Post(("/review/" + std::to_string(pal)).c_str(), httplib::Params{{"rating", "hard"}})->status,
                  303);
    }

    // Takes a raw query string through the same steps as a request, decoding, reading, building
    // the page, but without HTTP, so the result is a list of slugs in page order and not HTML to
    // search. The decoding turns + into a space and %25 into %. It borrows httplib's detail
    // namespace, which is internal to the library and may change when that is upgraded.
    std::vector<std::string> problems_shown(const std::string& query) {
        std::multimap<std::string, std::string> values;
        httplib::detail::parse_query_text(query, values);
        const ProblemsPage page = build_problems_page(conn, read_problems_request(Params("query", values)), now_utc());
        std::vector<std::string> slugs;
        for (const auto& t : page.items) slugs.push_back(t.row.slug);
        return slugs;
    }
    std::vector<std::string> reviews_shown(const std::string& query) {
        std::multimap<std::string, std::string> values;
        httplib::detail::parse_query_text(query, values);
        // Required by read_study_filter but not looked at here: a refused value shows up in the
        // result as a filter that was not applied, as with state=someday.
        std::map<std::string, std::string> errors;
        const ReviewsPage page =
            build_reviews_page(conn, "due", "asc", read_study_filter(Params("query", values), errors), now_utc());
        std::vector<std::string> slugs;
        // A card sits in one of three lists depending on its state, so a filter's full result is
        // the three together. Leaving out suspended would lose valid-anagram from the unfiltered
        // case.
        for (const auto* list : {&page.due, &page.upcoming, &page.suspended})
            for (const auto& i : *list) slugs.push_back(i.row.slug);
        // Joining the lists mixes their orders, so sorting gives the table one stable order to
        // compare with.
        std::sort(slugs.begin(), slugs.end());
        return slugs;
    }
    // Posts with the Accept header of a browser form, for the tests that look for the error inside
    // a returned HTML page. A plain cli->Post sends no such preference.
    httplib::Result browser_post(const std::string& path, const httplib::Params& form) {
        return cli->Post(path.c_str(), httplib::Headers{{"Accept", "text/html"}}, form);
    }
};

using Slugs = std::vector<std::string>;

TEST_F(StudySetRoutes, FiltersCombineOnBothPages) {
    // Gives the table a suspended card to find. The helpers read through this same connection, so
    // the change is visible to them at once.
    services::suspend_cards(conn, {anagram});
    struct Case {
        const char* query;
        Slugs problems;  // in list order
        Slugs reviews;   // sorted
    };
    // Some rows pin down what a filter leaves alone. q=window does not return longest-substring
    // although its category is Sliding Window, so the text search does not cover the category.
    // state=due includes the overdue card as well. list=blind75 narrows Problems to one slug,
    // while Reviews ignores it and still shows its four cards. pattern and category give the same
    // result, and difficulty accepts lower case.
    const Case cases[] = {
        {"",
         {"longest-substring", "min-window", "valid-anagram", "valid-palindrome", "lru-cache"},
         {"longest-substring", "min-window", "valid-anagram", "valid-palindrome"}},
        {"q=window", {"min-window"}, {"min-window"}},  // slug; and the note
        {"q=SUBSTRING", {"longest-substring", "min-window"}, {"longest-substring", "min-window"}},
        {"q=off+by+one", {"min-window"}, {"min-window"}},  // only the note says it
        {"q=100%25", {}, {}},                              // LIKE's wildcard is a plain character
        {"pattern=Sliding+Window", {"longest-substring", "min-window"}, {"longest-substring", "min-window"}},
        {"category=Sliding+Window", {"longest-substring", "min-window"}, {"longest-substring", "min-window"}},
        {"difficulty=easy", {"valid-anagram", "valid-palindrome"}, {"valid-anagram", "valid-palindrome"}},
        {"state=due", {"longest-substring", "min-window"}, {"longest-substring", "min-window"}},
        {"state=overdue", {"min-window"}, {"min-window"}},
        {"state=new", {"lru-cache"}, {}},  // the never-reviewed card is suspended
        {"state=learning", {"valid-palindrome"}, {"valid-palindrome"}},
        {"state=suspended", {"valid-anagram"}, {"valid-anagram"}},
        {"rating=again", {"min-window"}, {"min-window"}},
        {"recall_below=70", {"min-window"}, {"min-window"}},
        {"pattern=Sliding+Window&recall_below=95&difficulty=Hard", {"min-window"}, {"min-window"}},
        {"pattern=Sliding+Window&state=learning", {}, {}},
        {"list=blind75", {"lru-cache"}, {"longest-substring", "min-window", "valid-anagram", "valid-palindrome"}},
        {"state=someday",
         {"longest-substring", "min-window", "valid-anagram", "valid-palindrome", "lru-cache"},
         {"longest-substring", "min-window", "valid-anagram", "valid-palindrome"}},  // refused, so no filter
    };
    for (const Case& c : cases) {
        // Names the query in a failure message. With EXPECT below, one failing row does not hide
        // the others.
        SCOPED_TRACE(c.query);
        EXPECT_EQ(problems_shown(c.query), c.problems);
        EXPECT_EQ(reviews_shown(c.query), c.reviews);
    }
}

TEST_F(StudySetRoutes, TheAddressCarriesTheFilterAndThePageSaysHowManyMatch) {
    // Two good filters and one unreadable one: the bad recall_below is reported, while q and state
    // still apply.
    auto res = cli->Get("/problems?q=window&state=due&recall_below=abc");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Both Sliding Window problems are due, but only min-window has the word in its searchable
    // text, hence 1 out of the 5 on the target list.
    EXPECT_NE(res->body.find("1 of 5 problems matches"), std::string::npos);
    EXPECT_NE(res->body.find("Give a whole percentage from 1 to 100."), std::string::npos) << "beside its field";
    EXPECT_NE(res->body.find("value=\"window\""), std::string::npos) << "the search box keeps the text";
    EXPECT_NE(res->body.find("study_filter"), std::string::npos) << "the script comes from a static file";
    EXPECT_EQ(res->body.find("<script>"), std::string::npos);
    auto reviews = cli->Get("/reviews?pattern=Sliding+Window&sort=confidence");
    ASSERT_TRUE(reviews);
    // The total is 4 and not 5 because lru-cache has no card.
    EXPECT_NE(reviews->body.find("2 of 4 scheduled problems match"), std::string::npos);
    // The link is matched as it stands in the HTML, so its & is written as &amp; and the space in
    // the pattern as +.
    EXPECT_NE(reviews->body.find("/reviews?sort=confidence&amp;dir=desc&amp;pattern=Sliding+Window"), std::string::npos)
        << "a sort link keeps the filter";
}

TEST_F(StudySetRoutes, SuspendFromTheReviewPageAndUndoIt) {
    const std::string page = "/review/" + std::to_string(window);
    // The redirect is not followed, so the test can read the 303 and its Location itself.
    auto res = cli->Post(("/problems/" + std::to_string(window) + "/suspend").c_str(), httplib::Params{});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 303);
    // The entry just written has the highest id, and that id is what the redirect must carry.
    const int64_t undo = conn.scalar("SELECT max(id) FROM card_mark_undo").as_int();
    EXPECT_EQ(res->get_header_value("Location"), page + "?mark_undo=" + std::to_string(undo));
    EXPECT_TRUE(services::read_card_mark(conn, window).suspended());
    auto shown = cli->Get((page + "?mark_undo=" + std::to_string(undo)).c_str());
    EXPECT_NE(shown->body.find("Suspended Longest Substring Without Repeating"), std::string::npos);
    EXPECT_NE(shown->body.find("/marks/undo/" + std::to_string(undo)), std::string::npos);
    EXPECT_NE(shown->body.find("id=\"suspended-chip\""), std::string::npos);
    auto today = cli->Get("/");
    // Proves the suspension took effect, since this card is due today and would otherwise belong
    // in the plan.
    EXPECT_EQ(today->body.find("Longest Substring Without Repeating"), std::string::npos) << "out of Today's plan";

    auto undone = cli->Post(("/marks/undo/" + std::to_string(undo)).c_str(), httplib::Params{{"next", page}});
    ASSERT_EQ(undone->status, 303);
    // rfind with position 0 is a starts-with test; the message text after it is left open.
    EXPECT_EQ(undone->get_header_value("Location").rfind(page + "?message=", 0), 0u);
    EXPECT_FALSE(services::read_card_mark(conn, window).suspended());
    // An undo entry works once: the second try still redirects, but with an error in place of the
    // message.
    auto again = cli->Post(("/marks/undo/" + std::to_string(undo)).c_str(), httplib::Params{{"next", page}});
    EXPECT_NE(again->get_header_value("Location").find("error="), std::string::npos);
}

TEST_F(StudySetRoutes, ARefusedDueDateComesBackBesideItsFieldAndChangesNothing) {
    const std::string before = conn.scalar("SELECT due_at FROM review_state WHERE problem_id = ?", {window}).as_text();
    const std::string page = "/problems/" + std::to_string(window);
    // One value for each way to be wrong: yesterday by the fixed clock, a day the calendar does
    // not have, text that is no date, and nothing.
    for (const char* date : {"2026-03-09", "2026-02-30", "next week", ""}) {
        SCOPED_TRACE(date);
        auto res = browser_post(page + "/due", {{"date", date}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 422);
        EXPECT_NE(res->body.find("id=\"due-date-error\""), std::string::npos);
        // The same refusal without the HTML Accept header must keep the 422 status.
        auto scripted = cli->Post((page + "/due").c_str(), httplib::Params{{"date", date}});
        EXPECT_EQ(scripted->status, 422);
    }
    EXPECT_EQ(conn.scalar("SELECT due_at FROM review_state WHERE problem_id = ?", {window}).as_text(), before);
    // A refused change must not leave an undo entry either, or the page could offer to undo
    // something that did not happen.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM card_mark_undo").as_int(), 0);
    // A valid date on the same card shows that the refusals came from the values. It is stored as
    // midnight UTC.
    auto ok = cli->Post((page + "/due").c_str(), httplib::Params{{"date", "2026-04-01"}});
    EXPECT_EQ(ok->status, 303);
    EXPECT_EQ(conn.scalar("SELECT due_at FROM review_state WHERE problem_id = ?", {window}).as_text(),
              "2026-04-01T00:00:00+00:00");
    EXPECT_EQ(cli->Post("/problems/9999/suspend", httplib::Params{})->status, 404);
}

TEST_F(StudySetRoutes, BulkChangesTheCheckedProblemsAndRefusesWhatItCannotDo) {
    // Already has a query string, so the redirect must add mark_undo with & where the review page
    // used ?.
    const std::string next = "/problems?flt=all&category=Sliding+Window";
    httplib::Params form{{"action", "reset"}, {"next", next}};
    // Params is a multimap, so the second emplace adds another ids value and does not replace the
    // first, just as several ticked checkboxes arrive.
    form.emplace("ids", std::to_string(window));
    form.emplace("ids", std::to_string(subarr));
    auto res = cli->Post("/problems/bulk", form);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 303);
    const int64_t undo = conn.scalar("SELECT max(id) FROM card_mark_undo").as_int();
    EXPECT_EQ(res->get_header_value("Location"), next + "&mark_undo=" + std::to_string(undo));
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM card_marks WHERE reset_at IS NOT NULL").as_int(), 2);
    // The two resets share one undo entry, so a single Undo covers the whole batch.
    EXPECT_EQ(conn.scalar("SELECT problems FROM card_mark_undo WHERE id = ?", {undo}).as_int(), 2);
    auto listed = cli->Get((next + "&mark_undo=" + std::to_string(undo)).c_str());
    EXPECT_NE(listed->body.find("Reset 2 problems"), std::string::npos);

    struct Refusal {
        httplib::Params form;
        const char* field_error;
    };
    // In order: nothing checked, an unknown action, a past date, an id with no problem, and an id
    // that is not a number. The last starts with a digit, so it also shows that such text is not
    // read as problem 1.
    const Refusal refusals[] = {
        {{{"action", "suspend"}, {"next", next}}, "bulk-ids-error"},
        {{{"action", "explode"}, {"ids", std::to_string(window)}, {"next", next}}, "bulk-action-error"},
        {{{"action", "due"}, {"ids", std::to_string(window)}, {"date", "2020-01-01"}, {"next", next}},
         "bulk-date-error"},
        {{{"action", "suspend"}, {"ids", "9999"}, {"next", next}}, "bulk-ids-error"},
        {{{"action", "suspend"}, {"ids", "1; DROP TABLE reviews"}, {"next", next}}, "bulk-ids-error"},
    };
    // Counted after the reset above, whose entry is part of the baseline; the refusals must add
    // nothing to it.
    const int64_t undos = conn.scalar("SELECT count(*) FROM card_mark_undo").as_int();
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.field_error);
        auto refused = browser_post("/problems/bulk", r.form);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 422);
        EXPECT_NE(refused->body.find(std::string("id=\"") + r.field_error + "\""), std::string::npos);
        EXPECT_NE(refused->body.find("Sliding Window"), std::string::npos) << "the list it came from";
    }
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM card_mark_undo").as_int(), undos);
    // Three of the refused forms asked for a suspension, and none may have been carried out in
    // part.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM card_marks WHERE suspended_at IS NOT NULL").as_int(), 0);
}

TEST_F(StudySetRoutes, TheReviewLogDownloadsAndAnImportPreviewsBeforeItWrites) {
    auto csv = cli->Get("/export/reviews.csv");
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->status, 200);
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_NE(csv->get_header_value("Content-Disposition").find("reviews-2026-03-10.csv"), std::string::npos);
    // Only the start of the header is fixed; the closing comma shows that more columns follow
    // rating.
    EXPECT_EQ(csv->body.rfind("problem_slug,title,pattern,difficulty,reviewed_at,rating,", 0), 0u);
    EXPECT_NE(csv->body.find(",Off by one in the WINDOW,"), std::string::npos);

    // The first row is a new problem with a +01:00 time. The second is the review SetUp stored for
    // longest-substring, with Z for +00:00 and blank descriptive columns, and must still be
    // recognised as a duplicate. So one review is left to add.
    const std::string file =
        "problem_slug,title,pattern,difficulty,reviewed_at,rating\r\n"
        "two-sum,Two Sum,Arrays,Easy,2026-03-01T10:00:00+01:00,good\r\n"
        "longest-substring,,,,2026-02-20T08:00:00Z,good\r\n";
    httplib::MultipartFormDataItems preview = {{"file", file, "log.csv", "text/csv"}, {"mode", "preview", "", ""}};
    auto shown = cli->Post("/import/reviews", preview);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 200);
    EXPECT_NE(shown->body.find("1 review would be added."), std::string::npos);
    EXPECT_NE(shown->body.find("Already here"), std::string::npos);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM problems WHERE slug = 'two-sum'").as_int(), 0)
        << "a preview writes nothing";

    // The import sends the file's text again as a form field, so it carries its own data. The
    // row's 10:00+01:00 must be stored as 09:00 UTC, and the unknown slug must gain a problem row
    // for the join to find it.
    auto done = cli->Post("/import/reviews", httplib::Params{{"mode", "import"}, {"content", file}});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
    EXPECT_NE(done->body.find("Imported 1 review"), std::string::npos);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM reviews r JOIN problems p ON p.id = r.problem_id "
                          "WHERE p.slug = 'two-sum' AND r.reviewed_at = '2026-03-01T09:00:00+00:00'")
                  .as_int(),
              1);

    auto bad = cli->Post("/import/reviews", httplib::Params{{"mode", "import"},
                                                            {"content",
                                                             "problem_slug,reviewed_at,rating\n"
                                                             "three-sum,2026-03-01T10:00:00Z,good\n"
                                                             "four-sum,yesterday,good\n"}});
    EXPECT_EQ(bad->status, 422);
    EXPECT_NE(bad->body.find("Line 3"), std::string::npos);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM problems WHERE slug = 'three-sum'").as_int(), 0);
}

}  // namespace
}  // namespace drillwise::web
