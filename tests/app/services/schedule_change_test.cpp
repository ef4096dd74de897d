// Rescheduling every card for new engine settings: the due dates must follow the new
// parameters or retention, come from each card's own history (the same as a replay of
// it), and an Undo must put settings and rows back exactly, unless later work would be
// lost.
#include "app/services/schedule_change.h"

#include <gtest/gtest.h>

#include <map>

#include "app/db.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/services/review_changes.h"
#include "app/services/reviews.h"
#include "app/services/settings_changes.h"
#include "support/simulated_review_log.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::services {
namespace {

using namespace drillwise::testing;

class ScheduleChangeTest : public ::testing::Test {
  protected:
    TempDataDir dir;
    FixedClock clock{iso("2026-06-01T09:00:00+00:00"), 0};
    db::Connection conn = dir.connect();
    std::vector<int64_t> reviewed;  // solved, then rated a few times
    int64_t seeded = 0;             // solved twice, never rated
    int64_t status_only = 0;        // a card with a due date given by hand and no history

    void SetUp() override {
        for (int i = 0; i < 6; ++i) {
            const int64_t id = add_problem(conn, {.slug = "problem-" + std::to_string(i)});
            add_progress(conn, id, {.first_success_at = "2026-03-0" + std::to_string(i + 1) + "T10:00:00+00:00"});
            add_card(conn, id, {.due_at = "2026-03-10T10:00:00+00:00"});
            add_review(conn, id, {.reviewed_at = "2026-03-20T10:00:00+00:00", .rating = i % 3 ? "good" : "hard"});
            add_review(conn, id, {.reviewed_at = "2026-04-25T10:00:00+00:00", .rating = i == 2 ? "again" : "good"});
            reviewed.push_back(id);
        }
        seeded = add_problem(conn, {.slug = "seeded"});
        add_progress(conn, seeded, {.first_success_at = "2026-01-05T10:00:00+00:00",
                                    .last_success_at = "2026-02-20T10:00:00+00:00"});
        add_card(conn, seeded, {.due_at = "2026-02-01T10:00:00+00:00"});
        status_only = add_problem(conn, {.slug = "status-only"});
        add_card(conn, status_only, {.due_at = "2026-06-07T10:00:00+00:00", .historical_date_known = 0,
                                     .init_case = "status_only"});
        conn.commit();
        // Stored cards agree with their histories, as real ones do.
        db::in_write_transaction(conn, [&] {
            for (int64_t id : reviewed) rebuild_review_state(conn, id);
            rebuild_review_state(conn, seeded);
        });
    }

    std::string rows() {
        std::string out;
        for (const auto& r : conn.query("SELECT problem_id, card_json, due_at FROM review_state ORDER BY problem_id"))
            out += std::to_string(r[0].as_int()) + " " + r[1].as_text() + " " + r[2].as_text() + "\n";
        for (const auto& r : conn.query("SELECT id, next_due_at FROM reviews ORDER BY id"))
            out += std::to_string(r[0].as_int()) + " " + r[1].text_or_empty() + "\n";
        return out;
    }
    std::string due(int64_t id) {
        return conn.scalar("SELECT due_at FROM review_state WHERE problem_id = ?", {id}).as_text();
    }
};

TEST_F(ScheduleChangeTest, NewParametersMoveDueDatesFromEachHistoryAndUndoRestoresThem) {
    const std::string before = rows();
    std::map<int64_t, std::string> before_due;
    for (int64_t id : reviewed) before_due[id] = due(id);
    const std::string status_due = due(status_only);
    const std::string parameters = scheduler::parameters_setting_text(UNUSUAL_MEMORY);

    const auto undo = change_engine_settings(conn, {parameters, "0.9"}, "Your fitted parameters");
    ASSERT_TRUE(undo);
    EXPECT_EQ(db::get_setting(conn, "fsrs_parameters"), parameters);
    int moved = 0;
    const std::string after = rows();
    EXPECT_NE(after, before);
    // Each card is what a replay of its history with the new parameters gives.
    for (int64_t id : reviewed) {
        const std::string now_due = due(id);
        db::in_write_transaction(conn, [&] { rebuild_review_state(conn, id); });
        EXPECT_EQ(due(id), now_due);
    }
    EXPECT_EQ(rows(), after);
    for (int64_t id : reviewed) moved += due(id) != before_due[id];
    EXPECT_GE(moved, 3) << "most due dates move with a memory this unlike the default";
    EXPECT_EQ(due(status_only), status_due) << "a due date without a history is left as it was given";

    auto found = find_schedule_undo(conn, *undo);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->cards, 7);
    EXPECT_TRUE(found->undoable);
    EXPECT_EQ(undo_schedule_change(conn, *undo), ScheduleUndoStatus::undone);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(db::get_setting(conn, "fsrs_parameters"), "");
    EXPECT_EQ(undo_schedule_change(conn, *undo), ScheduleUndoStatus::gone);
    EXPECT_FALSE(find_schedule_undo(conn, *undo));
}

TEST_F(ScheduleChangeTest, RetentionFromTheStudyFormReschedulesAndLaterWorkBlocksTheUndo) {
    const std::string before_due = due(reviewed[1]);
    StudySettings s;
    s.target_list = "neetcode150";
    s.study_days = "0,1,2";
    s.desired_retention = "0.8";
    const auto undo = save_study_settings(conn, s);
    ASSERT_TRUE(undo);
    EXPECT_EQ(db::get_setting(conn, "desired_retention"), "0.8");
    // A lower retention waits longer for the same memory.
    EXPECT_GT(due(reviewed[1]), before_due);
    EXPECT_EQ(find_schedule_undo(conn, *undo)->what, "Desired retention 80%");

    // The same retention again moves nothing and writes no record.
    EXPECT_FALSE(save_study_settings(conn, s));
    s.desired_retention = std::nullopt;
    EXPECT_FALSE(save_study_settings(conn, s));
    EXPECT_EQ(db::get_setting(conn, "desired_retention"), "0.8");

    // A rating after the change: undoing would lose it.
    ReviewAnswer rating;
    rating.rating = "good";
    record_review(conn, reviewed[0], rating, std::nullopt);
    EXPECT_FALSE(find_schedule_undo(conn, *undo)->undoable);
    const std::string kept = rows();
    EXPECT_EQ(undo_schedule_change(conn, *undo), ScheduleUndoStatus::stale);
    EXPECT_EQ(rows(), kept);
    EXPECT_EQ(db::get_setting(conn, "desired_retention"), "0.8");
}

TEST_F(ScheduleChangeTest, ANewChangeReplacesTheOlderUndo) {
    const auto first = change_engine_settings(conn, {"", "0.85"}, "Desired retention 85%");
    const auto second = change_engine_settings(conn, {"", "0.95"}, "Desired retention 95%");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(find_schedule_undo(conn, *first));
    EXPECT_EQ(undo_schedule_change(conn, *first), ScheduleUndoStatus::gone);
    EXPECT_EQ(undo_schedule_change(conn, *second), ScheduleUndoStatus::undone);
    EXPECT_EQ(db::get_setting(conn, "desired_retention"), "0.85");
}

}  // namespace
}  // namespace drillwise::services
