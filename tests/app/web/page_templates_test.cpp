// Every page's template rendered against its page's context (with the entries every page
// shares): a name the template reads that the context lacks renders as nothing, so a
// misspelt `{{p.titel}}` or an entry a builder stopped making fails here. Each page is
// rendered in the states that open its sections: lists filled, a change to undo, refused
// forms with their messages, each onboarding stage.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/db.h"
#include "app/services/card_marks.h"
#include "app/services/review_changes.h"
#include "app/web/animations_page.h"
#include "app/web/calendar_page.h"
#include "app/web/onboarding_page.h"
#include "app/web/problems_page.h"
#include "app/web/progress_page.h"
#include "app/web/render.h"
#include "app/web/review_csv_routes.h"
#include "app/web/review_page.h"
#include "app/web/reviews_page.h"
#include "app/web/settings_page.h"
#include "app/web/today_page.h"
#include "platform/templates.h"
#include "support/page_study_set.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::testing;

namespace {

// The clock is declared before the app, so the fixed time is already in force while the study set
// is built. The connection comes last because it is opened from the app's data.
struct PageTemplates : ::testing::Test {
    FixedClock clock{iso("2026-06-01T09:00:00+00:00"), 3600};
    PageStudyApp app{400};
    db::Connection conn = app.data.connect();

    // The names `template_name` reads that `context` with the common entries of a page
    // at `path` lacks.
    std::vector<std::string> missing(const std::string& template_name, nlohmann::json context,
                                     const std::string& path) {
        // Builds just enough of a GET request for the common entries to be added as on a served
        // page. The context is taken by value, so the caller's copy stays without them. Comparing
        // the returned list with an empty one makes a failure print the missing names.
        httplib::Request req;
        req.method = "GET";
        req.path = path;
        req.target = path;
        web::add_common_context(context, req, conn);
        return web::template_env().names_missing(template_name, context);
    }
};

using Names = std::vector<std::string>;

}  // namespace

// Tests the checker that the page tests below rely on. Only names that rendering really reaches
// are reported, which is why each page has to be tried in states that open its sections.
TEST(TemplateNames, AMissingNameIsReportedAndANullValueIsNot) {
    TempDataDir data;
    const auto dir = data.path() / "templates";
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so the file is closed and fully written at the end of this
    // statement, before the environment reads the directory.
    std::ofstream(dir / "page.html") << "{{p.titel}} {{#due}}{{due.label}}{{/due}} {{gone.label}} {{#list}}{{name}}"
                                        "{{nome}}{{/list}}{{#off}}{{never}}{{/off}}{{x.y.z}}";
    templates::Environment env(dir);
    const nlohmann::json context = {{"p", {{"title", "T"}}},
                                    {"due", nullptr},
                                    {"list", {{{"name", "a"}}, {{"name", "b"}}}},
                                    {"off", false},
                                    {"x", {{"y", nullptr}}}};
    // `gone` is nowhere; `nome` is in no list entry; `never` sits in a section that does
    // not render; `x.y.z` stops at a null.
    EXPECT_EQ(env.names_missing("page.html", context), (Names{"gone.label", "nome", "p.titel"}));
    // The three spaces are those between the first four tags, which all render as nothing. The
    // list then gives "a" and "b", with nothing for `nome`.
    EXPECT_EQ(env.render("page.html", context), "   ab");
}

TEST_F(PageTemplates, EveryNameAPageReadsIsInItsContext) {
    // One instant is handed to every builder that takes a time, so all pages describe the same
    // moment.
    const DateTime now = now_utc();
    // A rating to undo, and a prompt the review page answers.
    services::ReviewAnswer good;
    good.rating = "good";
    good.note = "fine";
    // The undo id returned here is what opens the undo section on both the Today page and the
    // review page.
    const int64_t undo_id = services::record_review(conn, 2, good, std::nullopt).undo_id;

    EXPECT_EQ(missing("today.html", web::today_context(web::build_today_page(conn, {}, now)), "/"), Names{});
    // The second pass over the same template turns on what the plain request leaves out: the
    // longer list, a message, an error and an Undo.
    web::TodayRequest more;
    more.more = true;
    more.message = "Saved";
    more.error = "Broke";
    more.undo_id = undo_id;
    EXPECT_EQ(missing("today.html", web::today_context(web::build_today_page(conn, more, now)), "/"), Names{});

    web::ReviewRequest review;
    review.event_id = 10;
    review.more = 1;
    review.undo_id = undo_id;
    review.message = "m";
    review.error = "e";
    // The builder's result is dereferenced without a check, so the problem asked for has to exist
    // in the study set. The same holds for problems 1 and 3 below.
    EXPECT_EQ(missing("review.html", web::review_context(*web::build_review_page(conn, 10, review, now)), "/review/10"),
              Names{});
    // Refused forms: every field's message beside it.
    const int64_t review_id = conn.scalar("SELECT max(id) FROM reviews WHERE problem_id = 1").as_int();
    // One set of messages serves both refused forms, the new rating and the correction of an
    // earlier one. The correction must name a review that belongs to problem 1, hence the lookup
    // of its newest.
    const web::FieldErrors all = {
        {"rating", "r"}, {"failure_reason", "f"}, {"help_level", "h"}, {"note", "n"}};
    services::ReviewAnswer bad;
    bad.rating = "bad";
    bad.note = "kept";
    web::ReviewRequest refused;
    refused.draft = bad;
    refused.draft_errors = all;
    refused.history_draft = web::HistoryDraft{review_id, bad, all};
    EXPECT_EQ(missing("review.html", web::review_context(*web::build_review_page(conn, 1, refused, now)), "/review/1"),
              Names{});

    EXPECT_EQ(missing("problems.html", web::problems_context(web::build_problems_page(conn, "all", "Trees", now)),
                      "/problems"),
              Names{});
    EXPECT_EQ(missing("reviews.html", web::reviews_context(web::build_reviews_page(conn, "due", "asc", now), now),
                      "/reviews"),
              Names{});
    // Searched and filtered, with a suspended card, a change to undo and a refused bulk change.
    services::suspend_cards(conn, {3});
    // The card is suspended first for two reasons: the filter on suspended cards needs one to
    // find, and the undo id is read from the newest row of `card_mark_undo`.
    web::ProblemsRequest filtered;
    filtered.filter.q = "a";
    filtered.filter.state = "suspended";
    filtered.filter_errors = {{"recall_below", "r"}, {"state", "s"}};
    filtered.mark_undo = conn.scalar("SELECT max(id) FROM card_mark_undo").as_int();
    filtered.bulk_errors = {{"ids", "i"}, {"action", "a"}, {"date", "d"}};
    EXPECT_EQ(missing("problems.html", web::problems_context(web::build_problems_page(conn, filtered, now)),
                      "/problems"),
              Names{});
    // Here the filter's messages are set on the finished page, whereas the problems page takes
    // them in its request.
    web::ReviewsPage filtered_reviews = web::build_reviews_page(conn, "due", "asc", filtered.filter, now);
    filtered_reviews.filter_errors = filtered.filter_errors;
    EXPECT_EQ(missing("reviews.html", web::reviews_context(filtered_reviews, now), "/reviews"), Names{});
    // Problem 3 is the card suspended above, so its review page is drawn in the marked state. The
    // draft date has a month 13, the kind of entry a refused form must show again.
    web::ReviewRequest marked;
    marked.mark_undo_id = filtered.mark_undo;
    marked.mark_errors = {{"date", "d"}};
    marked.due_draft = "2026-13-01";
    EXPECT_EQ(missing("review.html", web::review_context(*web::build_review_page(conn, 3, marked, now)), "/review/3"),
              Names{});
    // The import plan is filled by hand, with no file parsed. Copying the added row into
    // `existing` gives both lists an entry, so the names inside each are read.
    services::ReviewImportPlan plan;
    plan.added = {{.line = 2, .slug = "two-sum", .title = "Two Sum", .reviewed_at = "2026-01-01T00:00:00+00:00",
                   .rating = "good", .new_problem = true}};
    plan.existing = plan.added;
    plan.new_problems = 1;
    EXPECT_EQ(missing("review_import.html", web::review_import_context(plan, "csv", "log.csv"), "/import/reviews"),
              Names{});
    // The same plan once more, now with a refused line, to reach the part of the template that
    // lists errors.
    plan.errors = {{3, "rating must be again, hard, good or easy."}};
    plan.imported = false;
    EXPECT_EQ(missing("review_import.html", web::review_import_context(plan, "csv", "log.csv"), "/import/reviews"),
              Names{});
    EXPECT_EQ(missing("calendar.html", web::calendar_context(web::build_calendar_page(conn, now)), "/calendar"),
              Names{});
    EXPECT_EQ(missing("progress.html", web::progress_context(web::build_progress_page(conn, now)), "/progress"),
              Names{});
    EXPECT_EQ(missing("animations.html", web::animations_context(web::build_animations_page(conn, now)), "/animations"),
              Names{});

    // First the settings page after a successful save, with its notices.
    web::SettingsRequest settings;
    settings.saved = 1;
    settings.message = "m";
    settings.error = "e";
    settings.wallpaper_saved = true;
    EXPECT_EQ(missing("settings.html", web::settings_context(web::build_settings_page(conn, settings, now)), "/settings"),
              Names{});
    // The same request is then reused with refused fields, so the notices set above remain.
    // `confirm` holds what was typed into the confirmation, here an incomplete word.
    settings.errors = {{"deadline", "d"}, {"light", "l"}, {"upload", "u"}, {"confirm", "c"}, {"github_repo_url", "g"}};
    settings.confirm = "DEL";
    EXPECT_EQ(missing("settings.html", web::settings_context(web::build_settings_page(conn, settings, now)), "/settings"),
              Names{});

    // One template serves every onboarding stage, so it is rendered once for each, and once with
    // no step named. The step is added to the failure text because the four checks share one line.
    for (const char* step : {"account", "practice", "ready", ""}) {
        web::OnboardingRequest request;
        request.step = step;
        request.practice = "connected";
        request.message = "m";
        request.error = "e";
        EXPECT_EQ(missing("onboarding.html", web::onboarding_context(web::build_onboarding_page(conn, request)),
                          "/onboarding"),
                  Names{})
            << "step " << step;
    }

    // The error page's context is built from the request itself, so it is checked as it stands,
    // without the helper that adds the common entries.
    httplib::Request req;
    req.method = "GET";
    req.path = req.target = "/nowhere";
    EXPECT_EQ(web::template_env().names_missing("error.html", web::error_page_context(req, 404, "Not Found", "No page.")),
              Names{});
}
