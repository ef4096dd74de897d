// Suspend, resume, reset and a due date set by hand: what each does to the card, that an
// Undo puts every row back and refuses once later work overtook the change, that a
// suspended card leaves every plan and count, that a reset or a set date survives a
// replay of the history, and that another device follows through a "card_mark" event.
#include "app/services/card_marks.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/db.h"
#include "app/scheduler/daily_plan.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/plan_settings.h"
#include "app/services/card_mark_undo.h"
#include "app/services/cloud/entities.h"
#include "app/services/cloud/merge.h"
#include "app/services/review_changes.h"
#include "app/services/reviews.h"
#include "app/stats/workload.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::services {
namespace {

using namespace drillwise::testing;
using nlohmann::json;

// Runs card changes against a real database under a clock pinned to June 1, 2026, and judges them
// by what the tables hold afterwards. The fixture seeds two problems and derives their cards from
// history, so later replays start from consistent rows. Tests then call a change, keep the undo id
// it returns, and compare a text dump of the tables before and after. The service calls take no
// time argument, so tests move the shared clock to place later work after a change. The last test
// carries one database's state to a second one as events.
constexpr const char* SCOPE = "neetcode:alice";

// Members are built in declaration order: the directory must exist before the connection opens in
// it, and destruction in reverse closes the connection before the directory goes.
class CardMarksTest : public ::testing::Test {
  protected:
    TempDataDir dir;
    FixedClock clock{iso("2026-06-01T09:00:00+00:00"), 0};
    db::Connection conn = dir.connect();
    int64_t solved = 0;  // solved May 1, two reviews, due today
    int64_t other = 0;   // solved May 2, no review

    void SetUp() override {
        db::set_setting(conn, "data_account_key", SCOPE);
        solved = add_problem(conn, {.slug = "sliding-window-max", .category = "Sliding Window"});
        other = add_problem(conn, {.slug = "two-sum", .category = "Arrays"});
        add_progress(conn, solved, {.first_success_at = "2026-05-01T10:00:00+00:00"});
        add_progress(conn, other, {.first_success_at = "2026-05-02T10:00:00+00:00"});
        add_card(conn, solved, {.due_at = "2026-05-30T10:00:00+00:00"});
        add_card(conn, other, {.due_at = "2026-05-30T10:00:00+00:00"});
        add_review(conn, solved, {.reviewed_at = "2026-05-10T10:00:00+00:00", .rating = "hard"});
        add_review(conn, solved, {.reviewed_at = "2026-05-20T10:00:00+00:00", .rating = "again"});
        conn.commit();
        db::in_write_transaction(conn, [&] {
            // Replaces the hand-inserted cards with ones computed from the solve and the reviews.
            // Without this the May 30 due dates would be arbitrary, and a later replay would
            // change them for reasons unrelated to the mark under test.
            rebuild_review_state(conn, solved);
            rebuild_review_state(conn, other);
        });
    }

    // One text dump of the three tables a change may touch, so a single string comparison catches
    // a difference in any column or row. The undo table is left out on purpose: its contents
    // change even when a change is fully reversed. Values are compared as text, so the integer 5
    // and the text "5" look alike.
    std::string rows() {
        std::string out;
        for (const char* table : {"review_state", "reviews", "card_marks"}) {
            out += std::string("[") + table + "]\n";
            for (const auto& row : conn.query(std::string("SELECT * FROM ") + table + " ORDER BY rowid")) {
                for (const auto& v : row.values())
                    out += (v.is_null() ? "NULL" : v.is_int() ? std::to_string(v.as_int()) : v.as_text()) + "|";
                out += "\n";
            }
        }
        return out;
    }
    std::string due(int64_t id) {
        return conn.scalar("SELECT due_at FROM review_state WHERE problem_id = ?", {id}).text_or_empty();
    }
    int64_t review_count() { return conn.scalar("SELECT count(*) FROM reviews").as_int(); }
};

// The cases share one database and run in sequence, which works only because each undo restores
// the rows the next case starts from.
TEST_F(CardMarksTest, EachChangeDoesItsPartAndItsUndoPutsEveryRowBack) {
    struct Case {
        const char* action;
        std::function<std::optional<MarkChange>(db::Connection&)> run;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"suspend",
         [&](db::Connection& c) {
             return suspend_cards(c, {solved, other});
         },
         [&] {
             EXPECT_TRUE(read_card_mark(conn, solved).suspended());
             EXPECT_EQ(*read_card_mark(conn, solved).suspended_at, "2026-06-01T09:00:00+00:00");
         }},
        {"reset", [&](db::Connection& c) { return reset_cards(c, {solved}); },
         [&] {
             // A fresh solve now: the seeding of a solve at this moment, the reviews kept.
             const auto seeded =
                 scheduler::init_from_history(iso("2026-06-01T09:00:00+00:00"), std::nullopt, "sliding-window-max");
             // The expected date is computed with the engine instead of written out, so the test
             // holds if the scheduling parameters change.
             EXPECT_EQ(due(solved), to_iso(seeded.due_at));
             EXPECT_EQ(review_count(), 2);
             EXPECT_EQ(due(solved),
                       conn.scalar("SELECT next_due_at FROM reviews ORDER BY reviewed_at DESC LIMIT 1").as_text())
                 << "the newest review keeps agreeing with the card";
         }},
        {"due",
         [&](db::Connection& c) {
             return set_cards_due(c, {solved, other}, Date::from_ymd(2026, 7, 4));
         },
         [&] {
             // The chosen day is stored as its midnight in UTC: July 4 becomes
             // 2026-07-04T00:00:00+00:00, for the reviewed card and the unreviewed one alike.
             EXPECT_EQ(due(solved), "2026-07-04T00:00:00+00:00");
             EXPECT_EQ(due(other), "2026-07-04T00:00:00+00:00");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Taken anew for each case, before the change runs. For the reset it also covers the
        // newest review's next_due_at, which the undo must put back along with the card.
        const std::string before = rows();
        const auto change = c.run(conn);
        ASSERT_TRUE(change);
        c.check();
        auto found = find_card_mark_undo(conn, change->undo_id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->action, c.action);
        EXPECT_TRUE(found->undoable);
        EXPECT_EQ(undo_card_mark_change(conn, change->undo_id).status, CardMarkUndoStatus::undone);
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(undo_card_mark_change(conn, change->undo_id).status, CardMarkUndoStatus::gone) << "used once";
    }
}

// Two outcomes are kept apart: a valid request with nothing to do returns an empty optional, while
// an invalid one throws std::invalid_argument.
TEST_F(CardMarksTest, NothingToChangeWritesNothingAndBadInputChangesNothing) {
    EXPECT_FALSE(resume_cards(conn, {solved})) << "not suspended";
    ASSERT_TRUE(suspend_cards(conn, {solved}));
    EXPECT_FALSE(suspend_cards(conn, {solved, solved})) << "already suspended";
    const std::string before = rows();
    const int64_t undos = conn.scalar("SELECT count(*) FROM card_mark_undo").as_int();
    // The valid card comes first in the list, so suspending it before noticing that 9999 does not
    // exist would show up in the dump compared below.
    EXPECT_THROW(suspend_cards(conn, {other, 9999}), std::invalid_argument);
    EXPECT_THROW(reset_cards(conn, {}), std::invalid_argument);
    EXPECT_THROW(set_cards_due(conn, {other}, Date::from_ymd(2026, 5, 31)), std::invalid_argument) << "yesterday";
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM card_mark_undo").as_int(), undos);
}

TEST_F(CardMarksTest, AnUndoOvertakenByARatingIsRefused) {
    const auto change = reset_cards(conn, {solved});
    ASSERT_TRUE(change);
    // Moves a day on so that the rating falls after the reset; it is this later review that makes
    // the undo stale.
    clock.set(iso("2026-06-02T09:00:00+00:00"));
    record_review(conn, solved, {.rating = "good"}, std::nullopt);
    EXPECT_FALSE(find_card_mark_undo(conn, change->undo_id)->undoable);
    const std::string before = rows();
    // Stale differs from gone: the undo record is still found, but applying it would overwrite the
    // card the rating made.
    EXPECT_EQ(undo_card_mark_change(conn, change->undo_id).status, CardMarkUndoStatus::stale);
    EXPECT_EQ(rows(), before);
}

TEST_F(CardMarksTest, AResetAndASetDateSurviveEveryReplayUntilTheNextRating) {
    ASSERT_TRUE(set_cards_due(conn, {other}, Date::from_ymd(2026, 8, 1)));
    ASSERT_TRUE(reset_cards(conn, {solved}));
    const std::string reset_due = due(solved);
    // An edit of an old review replays the history; a merge reconciles every card.
    const int64_t oldest = conn.scalar("SELECT min(id) FROM reviews").as_int();
    // The oldest review is the May 10 one, rated "hard". Changing it to "easy" alters the replay's
    // input, so an unchanged due date shows that the reset decides, not the reviews before it.
    ASSERT_TRUE(edit_review(conn, solved, oldest, {.rating = "easy"}));
    EXPECT_EQ(due(solved), reset_due) << "the reset comes after every review, so it still decides";
    db::in_write_transaction(conn, [&] { EXPECT_EQ(reconcile_review_states(conn), 0); });
    EXPECT_EQ(due(other), "2026-08-01T00:00:00+00:00");

    // A rating after the set date takes over from it.
    clock.set(iso("2026-06-03T09:00:00+00:00"));
    const RecordedReview r = record_review(conn, other, {.rating = "good"}, std::nullopt);
    EXPECT_NE(due(other), "2026-08-01T00:00:00+00:00");
    // The card must match the date the rating itself reported, not merely differ from August 1.
    EXPECT_EQ(due(other), r.next_due_at);
}

TEST_F(CardMarksTest, ASuspendedCardIsInNoPlanQueueOrForecast) {
    const auto plan_before = scheduler::build_daily_plan(conn, iso("2026-06-01T09:00:00+00:00"));
    ASSERT_EQ(plan_before.total_reviews_due, 2);
    ASSERT_TRUE(suspend_cards(conn, {solved}));
    const auto plan = scheduler::build_daily_plan(conn, iso("2026-06-01T09:00:00+00:00"));
    EXPECT_EQ(plan.total_reviews_due, 1);
    for (const auto& item : plan.reviews) EXPECT_NE(item.problem_id, solved);
    // Sums the reviews over the 30 projected days. With one of the two cards suspended, the single
    // remaining card accounts for the expected 1.
    int64_t forecast = 0;
    for (const auto& day :
         stats::workload_projection(conn, scheduler::read_plan_settings(conn), 30, iso("2026-06-01T09:00:00+00:00")))
        forecast += day.reviews;
    EXPECT_EQ(forecast, 1);
    ASSERT_TRUE(resume_cards(conn, {solved}));
    EXPECT_EQ(scheduler::build_daily_plan(conn, iso("2026-06-01T09:00:00+00:00")).total_reviews_due, 2);
}

// The reset follows the suspension on the same card, so its one mark has to carry both facts to
// the other device.
TEST_F(CardMarksTest, AnotherDeviceFollowsTheMarksAndTheCardTheyMake) {
    ASSERT_TRUE(suspend_cards(conn, {solved}));
    ASSERT_TRUE(reset_cards(conn, {solved}));
    std::vector<json> events;
    int64_t seq = 0;
    for (const auto& e : cloud::current_entities(conn)) {
        // Braced initializers are evaluated left to right, so seq is incremented before the event
        // id uses it: the first event gets seq 1 and id "e1".
        events.push_back({{"seq", ++seq},
                          {"event_id", "e" + std::to_string(seq)},
                          {"entity_type", e.entity_type},
                          {"entity_id", e.entity_id},
                          {"operation", "upsert"},
                          {"revision", 1},
                          {"occurred_at", "2026-06-01T09:00:00+00:00"},
                          {"payload", e.payload()}});
        if (e.entity_type == "card_mark") {
            // The slug names the problem because row ids are local to each database; the second
            // device looks up its own id by slug below.
            EXPECT_EQ(e.payload()["problem_slug"], "sliding-window-max");
        }
    }
    conn.commit();  // the cloud ids the entities gave the reviews
    TempDataDir b;
    auto other_device = b.connect();
    db::set_setting(other_device, "data_account_key", SCOPE);
    cloud::apply_events(other_device, json(events));
    const int64_t id = other_device.scalar("SELECT id FROM problems WHERE slug = 'sliding-window-max'").as_int();
    EXPECT_TRUE(read_card_mark(other_device, id).suspended());
    EXPECT_EQ(other_device.scalar("SELECT due_at FROM review_state WHERE problem_id = ?", {id}).as_text(), due(solved));

    // Resumed and un-reset (an undo) here: the mark row goes, and the other device's
    // delete event takes the mark away there too, its card replayed without the reset.
    const auto undo = conn.scalar("SELECT max(id) FROM card_mark_undo").as_int();
    ASSERT_EQ(undo_card_mark_change(conn, undo).status, CardMarkUndoStatus::undone);
    ASSERT_TRUE(resume_cards(conn, {solved}));
    EXPECT_TRUE(conn.query("SELECT 1 FROM card_marks").empty());
    // Built by hand as the follow-up to the first upload: the same entity id, derived from scope
    // and slug, with a higher seq, revision 2 after 1, and a later time.
    const json gone = {{"seq", ++seq},
                       {"event_id", "gone"},
                       {"entity_type", "card_mark"},
                       {"entity_id", cloud::card_mark_entity_id(SCOPE, "sliding-window-max")},
                       {"operation", "delete"},
                       {"revision", 2},
                       {"occurred_at", "2026-06-01T10:00:00+00:00"},
                       {"payload", {{"source_account", SCOPE}}}};
    cloud::apply_events(other_device, json::array({gone}));
    EXPECT_FALSE(read_card_mark(other_device, id).suspended());
    EXPECT_EQ(other_device.scalar("SELECT due_at FROM review_state WHERE problem_id = ?", {id}).as_text(), due(solved));
}

}  // namespace
}  // namespace drillwise::services
