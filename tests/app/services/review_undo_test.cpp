// Undoing a rating, an edit or a delete: the study tables must be exactly as they were
// before the change (a card the rating created removed, prompts it resolved reopened,
// next_due_at values a replay rewrote restored), and a change that later work has
// overtaken must not be undone.
#include "app/services/review_undo.h"

#include <gtest/gtest.h>

#include "app/services/review_changes.h"
#include "app/services/reviews.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::services {
namespace {

using namespace drillwise::testing;

ReviewAnswer answer(const std::string& rating, const std::string& note = "") {
    ReviewAnswer a;
    a.rating = rating;
    a.note = note;
    return a;
}

// Compares whole-table snapshots taken before a change and after its undo, so a column or row the
// undo forgets shows up as a difference.
class ReviewUndoTest : public ::testing::Test {
  protected:
    TempDataDir dir;
    FixedClock clock{iso("2026-06-01T09:00:00+00:00"), 0};
    db::Connection conn = dir.connect();
    int64_t solved = 0;  // solved on May 1, with a card, two reviews and two open prompts
    int64_t fresh = 0;   // never scheduled, one open prompt
    int64_t first_review = 0;

    void SetUp() override {
        solved = add_problem(conn, {.slug = "two-integer-sum"});
        fresh = add_problem(conn, {.slug = "valid-sudoku"});
        add_progress(conn, solved, {.first_success_at = "2026-05-01T10:00:00+00:00",
                                    .last_success_at = "2026-05-01T10:00:00+00:00"});
        add_card(conn, solved, {.due_at = "2026-05-30T10:00:00+00:00"});
        // The older of the two reviews, so editing or deleting it makes the later one be replayed
        // on a different card.
        first_review = add_review(conn, solved, {.reviewed_at = "2026-05-10T10:00:00+00:00", .rating = "hard"});
        add_review(conn, solved, {.reviewed_at = "2026-05-20T10:00:00+00:00", .rating = "good"});
        int64_t sub = add_submission(conn, solved, "2026-05-31T10:00:00+00:00", "s1");
        add_pending_event(conn, solved, {.submission_id = sub, .detected_at = "2026-05-31T11:00:00+00:00"});
        add_pending_event(conn, solved, {.kind = "newly_solved", .detected_at = "2026-05-31T12:00:00+00:00"});
        // Already resolved before any rating. An undo that reopened all of the problem's prompts,
        // and not just those the rating closed, would change this row.
        add_pending_event(conn, solved, {.detected_at = "2026-05-01T12:00:00+00:00", .resolved = 1});
        add_pending_event(conn, fresh, {.kind = "newly_solved"});
        conn.commit();
        // The stored card must agree with its reviews, as a real history does.
        rebuild();
    }

    // Replays the reviews into the card and their next_due_at values. Without it the hand-made
    // card would differ from what a replay gives, and an undone edit might not match the first
    // snapshot.
    void rebuild() {
        db::in_write_transaction(conn, [&] { rebuild_review_state(conn, solved); });
    }

    // Every row of the tables a review change can touch, in a fixed order.
    std::string study_rows() {
        // Selects all columns in rowid order, so a restored review must come back under its old id
        // and in its old place, not as a new row at the end.
        std::string out;
        for (const char* table : {"review_state", "reviews", "pending_events", "progress", "submissions"}) {
            out += std::string("[") + table + "]\n";
            for (const auto& row : conn.query(std::string("SELECT * FROM ") + table + " ORDER BY rowid")) {
                // Integers need their own conversion, and nulls are spelled out so that they
                // differ from empty text.
                for (const auto& v : row.values()) out += (v.is_null() ? "NULL" : v.is_int() ? std::to_string(v.as_int()) : v.as_text()) + "|";
                out += "\n";
            }
        }
        return out;
    }
};

TEST_F(ReviewUndoTest, UndoingARatingPutsBackTheCardTheReviewsAndThePrompts) {
    struct Case {
        const char* name;
        bool new_problem;
        const char* rating;
    };
    // The second case starts from the state the first undo left. Its problem has no card, so
    // undoing has to remove the card and not put an older one back.
    for (const Case& c : {Case{"scheduled problem", false, "good"}, Case{"card created by the rating", true, "again"}}) {
        SCOPED_TRACE(c.name);
        const int64_t problem = c.new_problem ? fresh : solved;
        const std::string before = study_rows();
        clock.advance_seconds(60);
        RecordedReview done = record_review(conn, problem, answer(c.rating), std::nullopt);
        // Guards the comparison below: if the rating had changed nothing, an undo that did nothing
        // would pass.
        ASSERT_NE(study_rows(), before);
        // The rating resolves all open prompts of its problem, two for the scheduled one and one
        // for the fresh one.
        EXPECT_EQ(conn.scalar("SELECT count(*) FROM pending_events WHERE problem_id = ? AND resolved = 0", {problem})
                      .as_int(),
                  0);

        auto notice = find_review_undo(conn, done.undo_id);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->action, "rate");
        EXPECT_EQ(notice->rating, c.rating);
        EXPECT_EQ(notice->next_due_at, done.next_due_at);
        EXPECT_TRUE(notice->undoable);

        UndoOutcome out = undo_review_change(conn, done.undo_id);
        EXPECT_EQ(out.status, UndoStatus::undone);
        EXPECT_EQ(study_rows(), before);
        EXPECT_FALSE(find_review_undo(conn, done.undo_id)) << "an undo is used once";
        EXPECT_EQ(undo_review_change(conn, done.undo_id).status, UndoStatus::gone);
    }
}

// The delete runs after the edit was undone, so both actions start from the same rows, and a trace
// left by the first would make the second fail too.
TEST_F(ReviewUndoTest, UndoingAnEditOrADeleteRestoresEveryReviewAndTheCard) {
    for (const char* action : {"edit", "delete"}) {
        SCOPED_TRACE(action);
        const std::string before = study_rows();
        const auto undo_id = std::string(action) == "edit"
                                 ? edit_review(conn, solved, first_review, answer("again", "off by one"))
                                 : delete_review(conn, solved, first_review);
        ASSERT_TRUE(undo_id);
        ASSERT_NE(study_rows(), before);
        EXPECT_EQ(undo_review_change(conn, *undo_id).status, UndoStatus::undone);
        EXPECT_EQ(study_rows(), before);
    }
    EXPECT_FALSE(edit_review(conn, solved, 9999, answer("good"))) << "no such review: no change, no record";
}

// Two ratings of one problem are stacked. The older undo is refused while the newer rating stands,
// because putting back its snapshot would wipe out the later work.
TEST_F(ReviewUndoTest, ALaterChangeMakesAnUndoStaleUntilItIsUndoneItself) {
    const std::string before = study_rows();
    RecordedReview first = record_review(conn, solved, answer("hard"), std::nullopt);
    const std::string after_first = study_rows();
    clock.advance_seconds(120);
    RecordedReview second = record_review(conn, solved, answer("easy"), std::nullopt);

    // The record of an overtaken change can still be found, and it is just marked as not undoable.
    // That sets it apart from a used one, which is gone.
    EXPECT_FALSE(find_review_undo(conn, first.undo_id)->undoable);
    UndoOutcome refused = undo_review_change(conn, first.undo_id);
    EXPECT_EQ(refused.status, UndoStatus::stale);
    ASSERT_TRUE(refused.change);
    // A refusal still describes the change, so the caller can name the problem. The fixture gave
    // no title, and the slug appears in its place.
    EXPECT_EQ(refused.change->title, "two-integer-sum");
    EXPECT_NE(study_rows(), after_first) << "a stale undo changes nothing";

    // Undoing the newest first brings the older one back within reach.
    EXPECT_EQ(undo_review_change(conn, second.undo_id).status, UndoStatus::undone);
    EXPECT_EQ(study_rows(), after_first);
    // With the second rating undone, the rows are again as the first one left them, so its record
    // counts as current.
    EXPECT_EQ(undo_review_change(conn, first.undo_id).status, UndoStatus::undone);
    EXPECT_EQ(study_rows(), before);
}

TEST_F(ReviewUndoTest, ACloudIdGivenAfterTheChangeNeitherBlocksTheUndoNorIsLost) {
    // Gives both reviews a cloud id before the delete, so the undo record holds the old id of the
    // surviving review as well.
    conn.execute("UPDATE reviews SET cloud_id = 'c-' || id WHERE problem_id = ?", {solved});
    conn.commit();
    auto undo_id = delete_review(conn, solved, first_review);
    ASSERT_TRUE(undo_id);
    // The cloud staging names the other review only after the delete committed.
    conn.execute("UPDATE reviews SET cloud_id = 'renamed' WHERE problem_id = ?", {solved});
    conn.commit();
    // The surviving review now differs from what the delete left in its cloud id alone, and that
    // must not count as a later change to the study data.
    EXPECT_EQ(undo_review_change(conn, *undo_id).status, UndoStatus::undone);
    EXPECT_EQ(conn.scalar("SELECT cloud_id FROM reviews WHERE id = ?", {first_review}).as_text(),
              "c-" + std::to_string(first_review))
        << "the deleted review comes back with its own cloud id";
    // Restoring the survivor's other columns must not bring back its older "c-" id over the one
    // given since.
    EXPECT_EQ(conn.scalar("SELECT cloud_id FROM reviews WHERE id != ?", {first_review}).as_text(), "renamed");
}

TEST_F(ReviewUndoTest, OnlyTheNewestRecordsAreKept) {
    int64_t last = 0;
    // Three ratings more than the limit, so the three oldest records have to be dropped as new
    // ones arrive.
    for (int i = 0; i < REVIEW_UNDO_KEPT + 3; ++i) {
        clock.advance_seconds(60);
        last = record_review(conn, fresh, answer("good"), std::nullopt).undo_id;
    }
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM review_undo").as_int(), REVIEW_UNDO_KEPT);
    // The count alone would also hold if the wrong end were trimmed, so the newest record is
    // looked up as well.
    EXPECT_TRUE(find_review_undo(conn, last));
}

}  // namespace
}  // namespace drillwise::services
