// Settings → Scheduler through HTTP: a fit started, followed and stopped; fitted or
// default parameters put to use with an Undo that puts every due date back; the desired
// retention refused beside its field or saved with a rescheduling; and the section on
// the settings page.
#include "app/web/fsrs_fit_routes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/db.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/services/fsrs_fit_job.h"
#include "app/services/reviews.h"
#include "support/app_server.h"
#include "support/simulated_review_log.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::web {
namespace {

using namespace drillwise::testing;
using nlohmann::json;

// The Accept header picks the kind of answer these tests expect. With this one a refused settings
// form comes back as an HTML page, with SCRIPT a started fit answers 202 and JSON, and a plain
// form post with neither gets a 303 redirect.
const httplib::Headers BROWSER = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}};
const httplib::Headers SCRIPT = {{"Accept", "application/json"}};

// Each test gets a fresh data directory, a connection of its own to it, and a server reached over
// HTTP. Tests write settings and reviews through `conn` and the routes read them, so whatever a
// test stores must be committed before a request can see it. `dir` is declared first because
// `conn` is opened from it, and `cli` comes after the `app` that makes it.
class FsrsFitRoutes : public ::testing::Test {
  protected:
    TempDataDir dir;
    db::Connection conn = dir.connect();
    AppServer app;
    std::unique_ptr<httplib::Client> cli = app.client();

    // The fit job is reached through a function and is no member of the fixture, so it can still
    // be running when a failed ASSERT leaves a test early. Waiting here ends it before the
    // connection and the data directory are destroyed.
    void TearDown() override { services::fsrs_fit_job().wait(); }

    // The review log of a memory unlike the default, stored as problems, solve dates and
    // ratings, every card replayed from its history.
    void store_log(int64_t ratings) {
        const scheduler::ReviewLog log = simulate_review_log(UNUSUAL_MEMORY, ratings, 7);
        std::map<int64_t, int64_t> problem;
        // Maps a card of the simulated log to a problem row, adding the row the first time the
        // card is met. Seedings and reviews of one card therefore land on the same problem,
        // whichever comes first.
        auto problem_of = [&](int64_t card) {
            auto [it, fresh] = problem.try_emplace(card, 0);
            if (fresh) it->second = add_problem(conn, {.slug = "card-" + std::to_string(card)});
            return it->second;
        };
        for (const auto& s : log.seedings)
            add_progress(conn, problem_of(s.card_id),
                         {.first_success_at = to_iso(s.first_success_at),
                          .last_success_at = s.last_success_at ? std::optional(to_iso(*s.last_success_at)) : std::nullopt});
        // Indexed by the rating's number, so 1 gives "again" and 4 gives "easy". The empty entry
        // at 0 only keeps the positions in line.
        static const char* WORDS[] = {"", "again", "hard", "good", "easy"};
        for (const auto& r : log.reviews)
            add_review(conn, problem_of(r.card_id), {.reviewed_at = to_iso(r.at), .rating = WORDS[int(r.rating)]});
        // The raw rows are committed first, then every card's state is rebuilt from them in a
        // single write transaction.
        conn.commit();
        db::in_write_transaction(conn, [&] {
            for (const auto& [card, id] : problem) services::rebuild_review_state(conn, id);
        });
    }

    // A text snapshot of every due date, both the current one per card and the one recorded with
    // each review. The ordering by id makes two snapshots equal exactly when no id or date
    // differs, which is how the tests prove that an Undo restored everything.
    std::string due_rows() {
        std::string out;
        for (const auto& r : conn.query("SELECT problem_id, due_at FROM review_state ORDER BY problem_id"))
            out += std::to_string(r[0].as_int()) + " " + r[1].as_text() + "\n";
        for (const auto& r : conn.query("SELECT id, next_due_at FROM reviews ORDER BY id"))
            out += std::to_string(r[0].as_int()) + " " + r[1].text_or_empty() + "\n";
        return out;
    }

    json progress() {
        auto res = cli->Get("/fsrs/fit/progress");
        EXPECT_TRUE(res && res->status == 200);
        return json::parse(res->body);
    }

    // The progress once the fit is no longer running (at most a minute).
    json finished() {
        // The steady clock keeps the limit at 60 seconds even if the system time is changed. When
        // the limit passes, the last progress is returned still saying "running", so callers must
        // check the state themselves.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        json p = progress();
        while (p["state"] == "running" && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            p = progress();
        }
        return p;
    }

    // The client does not follow the redirect, so callers see the 303 itself and can read the undo
    // id from its Location.
    httplib::Result use(const std::string& choice) {
        return cli->Post("/fsrs/use", httplib::Params{{"choice", choice}});
    }
};

TEST_F(FsrsFitRoutes, AFitRunsToItsResultAndItsParametersAreUsedAndUndone) {
    store_log(1500);
    auto started = cli->Post("/fsrs/fit", httplib::Params{});
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 303);
    EXPECT_EQ(started->get_header_value("Location"), "/settings#scheduler");
    json p = finished();
    ASSERT_EQ(p["state"], "done") << p.dump();
    EXPECT_EQ(p["current"], p["total"]);
    for (const char* key : {"state", "current", "total", "label"}) EXPECT_TRUE(p.contains(key)) << key;

    // The result of a fit is kept in its own setting, `fsrs_fit`, apart from `fsrs_parameters`,
    // which holds what the scheduler uses. Only the use route copies from the first to the second.
    const json fit = json::parse(db::get_setting(conn, "fsrs_fit"));
    ASSERT_EQ(fit["parameters"].size(), 21u);
    EXPECT_TRUE(fit["fitted"].get<bool>()) << fit.dump();
    EXPECT_GT(fit["reviews"].get<int64_t>(), 400);
    EXPECT_GT(fit["cards"].get<int64_t>(), 20);
    EXPECT_LT(fit["log_loss_after"].get<double>(), fit["log_loss_before"].get<double>());
    for (const char* key : {"rmse_bins_before", "rmse_bins_after", "seconds"}) EXPECT_TRUE(fit[key].is_number()) << key;
    EXPECT_EQ(db::get_setting(conn, "fsrs_parameters"), "") << "a fit alone changes no schedule";

    auto page = cli->Get("/settings", BROWSER);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("predict your recalls"), std::string::npos);
    EXPECT_NE(page->body.find("name=\"choice\" value=\"fitted\""), std::string::npos);
    EXPECT_NE(page->body.find("<svg class=\"rplot\""), std::string::npos);

    // Taken after the fit but before its parameters are used, so it holds the schedule that both
    // the Undo and the return to the defaults must give back.
    const std::string before = due_rows();
    auto used = use("fitted");
    ASSERT_TRUE(used);
    ASSERT_EQ(used->status, 303);
    const std::string location = used->get_header_value("Location");
    ASSERT_NE(location.find("/settings?rescheduled="), std::string::npos) << location;
    // Both sides go through the same parser, so a difference in how the numbers are written does
    // not count, only a difference in value.
    EXPECT_EQ(scheduler::parameters_from_setting(db::get_setting(conn, "fsrs_parameters")),
              scheduler::parameters_from_setting(fit["parameters"].dump()));
    EXPECT_NE(due_rows(), before);

    // The part from '#' on is for the browser and is not sent to a server, so it is cut off before
    // the request.
    page = cli->Get(location.substr(0, location.find('#')), BROWSER);
    ASSERT_TRUE(page);
    // The id lies between '=' and '#'. In "/settings?rescheduled=12#scheduler" these are at 21 and
    // 24, so the slice starts at 22 and takes 24 - 21 - 1 = 2 characters, "12".
    const std::string undo_id = location.substr(location.find('=') + 1, location.find('#') - location.find('=') - 1);
    EXPECT_NE(page->body.find("action=\"/fsrs/undo/" + undo_id + "\""), std::string::npos);
    EXPECT_NE(page->body.find("cards rescheduled"), std::string::npos);
    EXPECT_NE(page->body.find("These fitted parameters are in use."), std::string::npos);

    auto undone = cli->Post("/fsrs/undo/" + undo_id, httplib::Params{});
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->status, 303);
    EXPECT_NE(undone->get_header_value("Location").find("scheduler_message="), std::string::npos);
    EXPECT_EQ(due_rows(), before);
    EXPECT_EQ(db::get_setting(conn, "fsrs_parameters"), "");
    // An Undo works once. The second try is still answered with a redirect, but one that carries
    // an error in place of the message.
    auto again = cli->Post("/fsrs/undo/" + undo_id, httplib::Params{});
    EXPECT_NE(again->get_header_value("Location").find("scheduler_error="), std::string::npos);

    // Fitted, then back to the defaults: one more rescheduling with its own Undo.
    use("fitted");
    const std::string fitted_rows = due_rows();
    // Going back to the defaults empties the setting; it does not store the default numbers.
    auto defaults = use("defaults");
    ASSERT_TRUE(defaults);
    EXPECT_NE(defaults->get_header_value("Location").find("rescheduled="), std::string::npos);
    EXPECT_EQ(db::get_setting(conn, "fsrs_parameters"), "");
    EXPECT_EQ(due_rows(), before) << "the defaults give back the defaults' schedule";
    EXPECT_NE(due_rows(), fitted_rows);
    // The defaults again: nothing to move.
    auto same = use("defaults");
    EXPECT_NE(same->get_header_value("Location").find("already"), std::string::npos);
}

// The fit has to be still running when the stop arrives, which is why the log is as long as in the
// test above.
TEST_F(FsrsFitRoutes, AStoppedFitStoresNothing) {
    store_log(1500);
    db::set_setting(conn, "fsrs_fit", "");
    auto started = cli->Post("/fsrs/fit", SCRIPT, "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 202);
    EXPECT_EQ(json::parse(started->body)["state"], "running");
    // A second start while one runs starts nothing new.
    EXPECT_EQ(json::parse(cli->Post("/fsrs/fit", SCRIPT, "", "application/x-www-form-urlencoded")->body)["state"],
              "running");
    auto stopped = cli->Post("/fsrs/fit/stop", SCRIPT, "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(json::parse(stopped->body)["stopping"], true);
    // The stop route only asks the job to end and answers at once, so the final state has to be
    // polled for.
    EXPECT_EQ(finished()["state"], "stopped");
    EXPECT_EQ(db::get_setting(conn, "fsrs_fit"), "");
    // Stopping with nothing running says so.
    EXPECT_EQ(json::parse(cli->Post("/fsrs/fit/stop", SCRIPT, "", "application/x-www-form-urlencoded")->body)["stopping"],
              false);
}

// An unknown choice is a 400, while a known one that the stored data cannot serve is a 409.
// Choices are matched by exact case, so "FITTED" is unknown.
TEST_F(FsrsFitRoutes, UseRefusesWhatItCannotDo) {
    for (const char* bad : {"", "mine", "FITTED"}) {
        auto res = use(bad);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << bad;
    }
    auto none = use("fitted");
    EXPECT_EQ(none->status, 409) << "no fit yet";
    db::set_setting(conn, "fsrs_fit", services::fit_result_json(scheduler::FitResult{}));  // the defaults, kept
    EXPECT_EQ(use("fitted")->status, 409) << "a fit that kept the defaults has nothing to use";
    EXPECT_EQ(db::get_setting(conn, "fsrs_parameters"), "");
    // Another site's page cannot change the schedule.
    auto cross = cli->Post("/fsrs/use", {{"Origin", "http://evil.example"}}, "choice=defaults",
                           "application/x-www-form-urlencoded");
    // The posted choice is a valid one, so the 403 can only come from the foreign Origin.
    EXPECT_EQ(cross->status, 403);
    auto cross_fit = cli->Post("/fsrs/fit", {{"Origin", "http://evil.example"}}, "", "application/x-www-form-urlencoded");
    EXPECT_EQ(cross_fit->status, 403);
}

TEST_F(FsrsFitRoutes, TheDesiredRetentionIsRefusedBesideItsFieldOrSavedWithAnUndo) {
    store_log(600);
    const std::string before = due_rows();
    auto refused = cli->Post("/settings", BROWSER,
                             httplib::Params{{"target_list", "blind75"}, {"desired_retention", "0.99"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422);
    const auto at = refused->body.find("id=\"desired_retention\"");
    ASSERT_NE(at, std::string::npos);
    // Only the 600 characters after the field's id are searched, so a message shown elsewhere on
    // the page would not pass. The refused 0.99 has to stay in the field for the user to correct.
    const std::string field = refused->body.substr(at, 600);
    EXPECT_NE(field.find("value=\"0.99\""), std::string::npos) << field;
    EXPECT_NE(field.find("Enter a desired retention from 0.70 to 0.97"), std::string::npos) << field;
    EXPECT_EQ(db::get_setting(conn, "desired_retention"), "0.9");
    EXPECT_EQ(due_rows(), before);

    auto saved = cli->Post("/settings", httplib::Params{{"target_list", "blind75"}, {"desired_retention", "80%"}});
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 303);
    EXPECT_NE(saved->get_header_value("Location").find("/settings?saved=1&rescheduled="), std::string::npos);
    // A percentage is accepted as well as a fraction, and "80%" is stored as the fraction 0.8.
    EXPECT_EQ(db::get_setting(conn, "desired_retention"), "0.8");
    EXPECT_NE(due_rows(), before);
    auto page = cli->Get("/settings", BROWSER);
    EXPECT_NE(page->body.find("Retention 80%"), std::string::npos);
}

}  // namespace
}  // namespace drillwise::web
