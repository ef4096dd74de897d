// Review history editing: replaying a problem's reviews into its card, keeping every
// review's next_due_at truthful, reconciling cards with their newest review, and
// resolving the activity prompts a rating answers.
#include "app/services/reviews.h"

#include <gtest/gtest.h>

#include "app/db.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::services {
namespace {

using namespace drillwise::testing;
namespace sch = drillwise::scheduler;

// Each test gets its own data directory, a connection to the database in it and a clock that
// stands still. The order of the members matters: conn is initialised from dir, and because
// members are destroyed in reverse, the connection closes before its directory goes.
class ReviewHistoryTest : public ::testing::Test {
  protected:
    TempDataDir dir;
    db::Connection conn = dir.connect();
    // A card rebuilt without solve dates or reviews takes its due time from this clock, so tests
    // can expect 2026-06-01T09:00:00+00:00 to the second.
    FixedClock clock{iso("2026-06-01T09:00:00+00:00"), 0};

    // A fuzz source that differs per call shows whether a rebuild replays every review.
    void SetUp() override {
        // Successive calls give 0, 0.7, 0.4, 0.1, 0.8, 0.5, 0.2, 0.9, 0.6, 0.3 and then start
        // over. The lambda has to be mutable because the counter lives inside it.
        sch::set_fuzz_source_for_tests([n = 0]() mutable { return double((n++ * 7) % 10) / 10; });
    }
    // The source is set through a free function and not held by the fixture, so without this reset
    // it would carry over into later tests of the same process.
    void TearDown() override { sch::set_fuzz_source_for_tests({}); }
    // With one constant value the result no longer depends on how many draws came before, so a
    // replay computed by the test can be compared with the stored one. Call it before the first
    // rebuild whose dates are compared.
    void fixed_fuzz() {
        sch::set_fuzz_source_for_tests([] { return 0.5; });
    }

    // The fields follow the column order of the SELECT in card(). A NULL init_case reads as empty
    // text, while a NULL init_last_at stays distinguishable as nullopt.
    struct Stored {
        std::string card_json, due_at, init_case;
        int historical_date_known;
        std::optional<std::string> init_last_at;
    };
    // Reads the row afresh on each call, so a value taken before a rebuild does not change with
    // it. Tests dereference the result directly where a row must exist.
    std::optional<Stored> card(int64_t problem_id) {
        auto row = conn.query_one(
            "SELECT card_json, due_at, init_case, historical_date_known, init_last_at FROM review_state "
            "WHERE problem_id = ?",
            {problem_id});
        // A problem without a card is an ordinary result here, not an error; the caller decides
        // whether that fails the test.
        if (!row) return std::nullopt;
        return Stored{(*row)[0].as_text(), (*row)[1].as_text(), (*row)[2].text_or_empty(),
                      int((*row)[3].as_int()), (*row)[4].opt_text()};
    }
    // Gives one entry for each review, oldest first with ties broken by id, which is the order a
    // rebuild replays. Entry i therefore belongs to the i-th review of an expected history, and a
    // NULL stays in place as nullopt instead of shifting the later ones.
    std::vector<std::optional<std::string>> next_dues(int64_t problem_id) {
        std::vector<std::optional<std::string>> out;
        for (const auto& row :
             conn.query("SELECT next_due_at FROM reviews WHERE problem_id = ? ORDER BY reviewed_at, id", {problem_id}))
            out.push_back(row[0].opt_text());
        return out;
    }
    // The due times of replaying `ratings` at `times` from `start`, through the card engine's
    // JSON interface, with the fixed fuzz.
    std::vector<std::string> replay(std::string start, const std::vector<std::pair<std::string, std::string>>& reviews) {
        // The pairs are (time, rating) and must come in replay order, because each outcome's card
        // becomes the start of the next step. The last entry is then the due time of the finished
        // card.
        std::vector<std::string> dues;
        for (const auto& [at, rating] : reviews) {
            auto outcome = sch::apply_review(start, rating, iso(at));
            start = outcome.card_json;
            dues.push_back(to_iso(outcome.due_at));
        }
        return dues;
    }
};

TEST_F(ReviewHistoryTest, EditingAReviewReplaysTheWholeHistory) {
    fixed_fuzz();
    int64_t id = add_problem(conn, {.slug = "p"});
    add_progress(conn, id, {.first_success_at = "2026-03-01T10:00:00+00:00",
                            .last_success_at = "2026-03-05T10:00:00+00:00"});
    // This due date matches no step of the history. The rebuild must start from the solve dates in
    // progress, not from the card that is already stored.
    add_card(conn, id, {.due_at = "2026-03-20T00:00:00+00:00", .init_case = "reviewed",
                        .init_last_at = "2026-03-05T10:00:00+00:00"});
    // The text "stale" is not a timestamp, so a review that the rebuild passed over would fail the
    // comparison with the replay.
    int64_t r1 = add_review(conn, id, {.reviewed_at = "2026-04-01T10:00:00+00:00", .rating = "again",
                                       .next_due_at = "stale"});
    add_review(conn, id, {.reviewed_at = "2026-04-02T10:00:00+00:00", .rating = "good"});
    add_review(conn, id, {.reviewed_at = "2026-04-20T10:00:00+00:00", .rating = "good",
                          .next_due_at = "stale"});

    rebuild_review_state(conn, id);
    auto before = next_dues(id);
    // The expected seed uses the same first and last solve dates as the progress row above; the
    // replay then continues from this card.
    const auto seeded = sch::init_from_history(iso("2026-03-01T10:00:00+00:00"), iso("2026-03-05T10:00:00+00:00"));
    auto expected = replay(seeded.card_json, {{"2026-04-01T10:00:00+00:00", "again"},
                                              {"2026-04-02T10:00:00+00:00", "good"},
                                              {"2026-04-20T10:00:00+00:00", "good"}});
    // Fatal on purpose: the loops below index three entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(before.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(before[i], expected[i]) << "review " << i;
    EXPECT_EQ(card(id)->due_at, expected[2]) << "the card is due when its newest review says";

    // The oldest review changes, so the card that the second and third reviews start from changes
    // as well. That is why all three due times are expected to move, not just the first.
    conn.execute("UPDATE reviews SET rating = 'easy' WHERE id = ?", {r1});
    rebuild_review_state(conn, id);
    auto after = next_dues(id);
    for (size_t i = 0; i < 3; ++i) EXPECT_NE(after[i], before[i]) << "every next_due_at is rewritten, review " << i;
    EXPECT_EQ(card(id)->due_at, after[2]);
    // Reading the stored JSON and writing it again must give the same text, so that cards can be
    // compared as strings.
    EXPECT_EQ(sch::card_to_json(sch::card_from_json(card(id)->card_json)), card(id)->card_json);
    // The due time is held twice, in the due_at column and inside the card JSON, and the two must
    // agree after a rebuild.
    EXPECT_EQ(to_iso(sch::card_from_json(card(id)->card_json).due), after[2]);
    EXPECT_EQ(card(id)->init_case, "reviewed") << "an existing row keeps everything but the card";
}

TEST_F(ReviewHistoryTest, ARebuildSchedulesWithTheParametersAndRetentionInUse) {
    fixed_fuzz();
    int64_t id = add_problem(conn, {.slug = "p"});
    add_progress(conn, id, {.first_success_at = "2026-03-01T10:00:00+00:00"});
    add_card(conn, id, {.due_at = "2026-03-02T00:00:00+00:00"});
    add_review(conn, id, {.reviewed_at = "2026-03-04T10:00:00+00:00", .rating = "good"});
    add_review(conn, id, {.reviewed_at = "2026-03-20T10:00:00+00:00", .rating = "good"});
    // A copy of the defaults with two entries changed is enough to make the results differ. Both
    // changes must be made before the setting text is written from it.
    sch::fsrs::Parameters fitted = sch::fsrs::DEFAULT_PARAMETERS;
    fitted[1] = 2.5;
    fitted[20] = 0.3;
    // rebuild_review_state takes no engine argument, so the stored settings are the way these
    // values reach it.
    db::put_setting(conn, "fsrs_parameters", sch::parameters_setting_text(fitted));
    db::put_setting(conn, "desired_retention", "0.8");

    rebuild_review_state(conn, id);
    // This engine is built from the numbers themselves, not from the stored text. The exact card
    // comparison below therefore also fails if writing the parameters as text loses precision.
    const sch::CardEngine engine({fitted, 0.8});
    // Starts from the single solve date; the loop then feeds each outcome's card into the next
    // review, as the rebuild has to do.
    auto expected = sch::init_from_history(iso("2026-03-01T10:00:00+00:00"), std::nullopt, "p", engine);
    for (const char* at : {"2026-03-04T10:00:00+00:00", "2026-03-20T10:00:00+00:00"})
        expected = sch::apply_review(expected.card_json, "good", iso(at), "p", engine);
    EXPECT_EQ(card(id)->card_json, expected.card_json);
    EXPECT_EQ(card(id)->due_at, to_iso(expected.due_at));
    EXPECT_EQ(next_dues(id).back(), to_iso(expected.due_at));
    const auto with_defaults = replay(sch::init_from_history(iso("2026-03-01T10:00:00+00:00")).card_json,
                                      {{"2026-03-04T10:00:00+00:00", "good"}, {"2026-03-20T10:00:00+00:00", "good"}});
    // The dates are compared as text, which sorts by time because both sides have the same ISO
    // layout and offset.
    EXPECT_GT(card(id)->due_at, with_defaults.back()) << "a lower retention waits longer";
}

TEST_F(ReviewHistoryTest, DeletingEveryReviewLeavesTheCardSeededFromSolveDates) {
    fixed_fuzz();
    int64_t id = add_problem(conn, {.slug = "p"});
    add_progress(conn, id, {.first_success_at = "2026-03-01T10:00:00+00:00"});
    add_card(conn, id, {.due_at = "2026-05-01T00:00:00+00:00", .init_case = "reviewed"});
    add_review(conn, id, {.reviewed_at = "2026-04-01T10:00:00+00:00", .rating = "easy"});
    // The review is removed but the card row stays, so the rebuild has an existing card and
    // nothing to replay: the seed itself is the result.
    conn.execute("DELETE FROM reviews WHERE problem_id = ?", {id});

    rebuild_review_state(conn, id);
    const auto seeded = sch::init_from_history(iso("2026-03-01T10:00:00+00:00"));
    // The card equals the seed exactly, so neither the deleted "easy" rating nor the old due date
    // of 2026-05-01 has left a trace.
    EXPECT_EQ(card(id)->card_json, seeded.card_json);
    EXPECT_EQ(card(id)->due_at, to_iso(seeded.due_at));
    EXPECT_EQ(card(id)->init_case, "reviewed");
}

TEST_F(ReviewHistoryTest, AMissingCardIsInsertedWithHowItWasMade) {
    // The columns after reviewed are the expected ones. A review gives "reviewed" whatever the
    // dates are; otherwise a first solve gives "exact_history" and its absence "status_only".
    // init_last_at takes the latest solve and falls back to the first, as in the "history" row,
    // where both are 2026-03-01.
    struct Case {
        const char* slug;
        std::optional<std::string> first, last;
        bool reviewed;
        const char* init_case;
        int historical;
        std::optional<std::string> init_last_at;
    } cases[] = {
        {"merged", "2026-03-01T10:00:00+00:00", "2026-03-09T10:00:00+00:00", true, "reviewed", 1,
         "2026-03-09T10:00:00+00:00"},
        {"merged-dateless", std::nullopt, std::nullopt, true, "reviewed", 0, std::nullopt},
        {"history", "2026-03-01T10:00:00+00:00", std::nullopt, false, "exact_history", 1,
         "2026-03-01T10:00:00+00:00"},
        {"status", std::nullopt, std::nullopt, false, "status_only", 0, std::nullopt},
        // A latest solve without a first one is no solve history.
        {"last-only", std::nullopt, "2026-03-09T10:00:00+00:00", false, "status_only", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        int64_t id = add_problem(conn, {.slug = c.slug});
        add_progress(conn, id, {.first_success_at = c.first, .last_success_at = c.last});
        // The review exists before the rebuild and no card does, so the rebuild has to insert the
        // row and work out its origin itself.
        if (c.reviewed) add_review(conn, id, {.reviewed_at = "2026-05-01T10:00:00+00:00"});
        rebuild_review_state(conn, id);
        auto stored = card(id);
        // Stops the test here if no card was inserted, since the checks below dereference it.
        ASSERT_TRUE(stored) << c.slug;
        EXPECT_EQ(stored->init_case, c.init_case) << c.slug;
        EXPECT_EQ(stored->historical_date_known, c.historical) << c.slug;
        EXPECT_EQ(stored->init_last_at, c.init_last_at) << c.slug;
    }
    // Without dates or reviews the card is fresh and due now.
    auto status = card(conn.scalar("SELECT id FROM problems WHERE slug = 'status'").as_int());
    EXPECT_EQ(status->due_at, "2026-06-01T09:00:00+00:00");
    EXPECT_FALSE(sch::card_from_json(status->card_json).last_review);
}

TEST_F(ReviewHistoryTest, ReviewsAtTheSameMomentReplayInIdOrder) {
    fixed_fuzz();
    int64_t id = add_problem(conn, {.slug = "p"});
    // The ids run easy 1, again 2, good 3, while the times put good first. The replay order must
    // be good, easy, again: time decides, and the id settles the tie between the two April
    // reviews.
    add_review(conn, id, {.reviewed_at = "2026-04-01T10:00:00+00:00", .rating = "easy"});
    add_review(conn, id, {.reviewed_at = "2026-04-01T10:00:00+00:00", .rating = "again"});
    add_review(conn, id, {.reviewed_at = "2026-03-01T10:00:00+00:00", .rating = "good"});  // earlier, added late
    rebuild_review_state(conn, id);

    // No progress row was added, so there are no solve dates to seed from and the replay starts
    // from a new card made at the fixture clock's time.
    const auto fresh = sch::new_card_json(iso("2026-06-01T09:00:00+00:00")).first;
    auto expected = replay(fresh, {{"2026-03-01T10:00:00+00:00", "good"},
                                   {"2026-04-01T10:00:00+00:00", "easy"},
                                   {"2026-04-01T10:00:00+00:00", "again"}});
    EXPECT_EQ(next_dues(id), (std::vector<std::optional<std::string>>(expected.begin(), expected.end())));
    EXPECT_EQ(card(id)->due_at, expected.back());
}

TEST_F(ReviewHistoryTest, BadStoredHistoryFailsTheRebuild) {
    int64_t id = add_problem(conn, {.slug = "p"});
    add_review(conn, id, {.reviewed_at = "2026-04-01T10:00:00+00:00", .rating = "meh"});
    EXPECT_THROW(rebuild_review_state(conn, id), std::invalid_argument);
    // The rating is repaired in the same statement, so the second failure can come from the
    // timestamp alone. There is one review in the table, so no WHERE is needed.
    conn.execute("UPDATE reviews SET rating = 'good', reviewed_at = 'April'");
    EXPECT_THROW(rebuild_review_state(conn, id), BadTimestamp);
}

TEST_F(ReviewHistoryTest, ReconcileRebuildsOnlyCardsThatDisagreeWithTheirNewestReview) {
    std::vector<int64_t> ids;
    // The position in ids is the role of the problem in the rest of the test: 0 agrees, 1 is
    // overwritten, 2 loses its card, 3 loses a next_due_at, 4 has no reviews.
    for (const char* slug : {"agrees", "overwritten", "no-card", "null-next-due", "unreviewed"}) {
        int64_t id = add_problem(conn, {.slug = slug});
        add_progress(conn, id, {.first_success_at = "2026-03-01T10:00:00+00:00"});
        ids.push_back(id);
    }
    // Rebuilding after both reviews makes each of these four cards agree with its newest review,
    // so the first reconcile has nothing to do.
    for (size_t i = 0; i < 4; ++i) {
        add_review(conn, ids[i], {.reviewed_at = "2026-04-01T10:00:00+00:00", .rating = "hard"});
        add_review(conn, ids[i], {.reviewed_at = "2026-05-01T10:00:00+00:00", .rating = "good"});
        rebuild_review_state(conn, ids[i]);
    }
    add_card(conn, ids[4], {.due_at = "2026-06-05T00:00:00+00:00"});
    EXPECT_EQ(reconcile_review_states(conn), 0);

    // A late snapshot from another device overwrote one card, another card is gone, one
    // review lost its next_due_at.
    conn.execute("UPDATE review_state SET due_at = '2026-04-02T10:00:00+00:00' WHERE problem_id = ?", {ids[1]});
    conn.execute("DELETE FROM review_state WHERE problem_id = ?", {ids[2]});
    // The pattern matches the May review only. That is the newest one, whose next_due_at the card
    // is compared with; the April review keeps its value.
    conn.execute("UPDATE reviews SET next_due_at = NULL WHERE problem_id = ? AND reviewed_at LIKE '2026-05%'",
                 {ids[3]});
    // The varying fuzz from SetUp is still active in this test, so a needless rebuild of this card
    // could give it other contents.
    const std::string untouched = card(ids[0])->card_json;

    // The return value counts the rebuilt cards: problems 1, 2 and 3.
    EXPECT_EQ(reconcile_review_states(conn), 3);
    EXPECT_EQ(card(ids[0])->card_json, untouched);
    // Stops before index 4, which has no reviews; back() on its empty list would be undefined.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(next_dues(ids[i]).back(), card(ids[i])->due_at) << i;
    EXPECT_EQ(card(ids[2])->init_case, "reviewed");
    EXPECT_EQ(card(ids[4])->due_at, "2026-06-05T00:00:00+00:00") << "cards without reviews are left alone";
    // A second run finds nothing, so a rebuild leaves the card and its newest review in agreement.
    EXPECT_EQ(reconcile_review_states(conn), 0);
}

class PendingEventsTest : public ReviewHistoryTest {};

TEST_F(PendingEventsTest, ARatingResolvesEveryOpenPromptOfItsProblem) {
    int64_t p = add_problem(conn, {.slug = "p"});
    int64_t other = add_problem(conn, {.slug = "other"});
    int64_t s1 = add_submission(conn, p, "2026-05-01T10:00:00+00:00");
    int64_t s2 = add_submission(conn, p, "2026-05-02T10:00:00+00:00");
    int64_t s3 = add_submission(conn, p, "2026-05-03T10:00:00+00:00");
    // The named prompt is the oldest of the three. Picking by detection time would answer s3, so
    // the result s1 shows that the given id takes precedence.
    int64_t e1 = add_pending_event(conn, p, {.submission_id = s1, .detected_at = "2026-05-01T11:00:00+00:00"});
    add_pending_event(conn, p, {.submission_id = s3, .detected_at = "2026-05-03T11:00:00+00:00"});
    add_pending_event(conn, p, {.submission_id = s2, .detected_at = "2026-05-02T11:00:00+00:00"});
    // A prompt of another problem, open and newer than the rest; it must not be resolved along
    // with them.
    int64_t foreign = add_pending_event(conn, other, {.detected_at = "2026-05-04T11:00:00+00:00"});

    EXPECT_EQ(resolve_pending_events(conn, p, e1), s1) << "the prompt the user came from";
    EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM pending_events WHERE problem_id = ? AND resolved = 0", {p}).as_int(),
              0);
    EXPECT_EQ(conn.scalar("SELECT resolved FROM pending_events WHERE id = ?", {foreign}).as_int(), 0);
    EXPECT_EQ(resolve_pending_events(conn, p), std::nullopt) << "nothing left open";
}

TEST_F(PendingEventsTest, WithoutAUsablePromptIdTheNewestOpenSubmissionAnswers) {
    int64_t p = add_problem(conn, {.slug = "p"});
    int64_t s1 = add_submission(conn, p, "2026-05-01T10:00:00+00:00");
    int64_t s2 = add_submission(conn, p, "2026-05-02T10:00:00+00:00");
    int64_t s3 = add_submission(conn, p, "2026-05-03T10:00:00+00:00");
    // No prompt id, 0, an id that names no prompt, a prompt without a submission.
    for (int variant = 0; variant < 4; ++variant) {
        // Resolving closes the prompts, so each variant needs a fresh set.
        conn.execute("DELETE FROM pending_events");
        add_pending_event(conn, p, {.submission_id = s1, .detected_at = "2026-05-03T11:00:00+00:00"});
        add_pending_event(conn, p, {.submission_id = s2, .detected_at = "2026-05-03T11:00:00+00:00"});
        add_pending_event(conn, p, {.submission_id = s3, .detected_at = "2026-05-01T11:00:00+00:00"});
        add_pending_event(conn, p, {.submission_id = s3, .detected_at = "2026-05-09T11:00:00+00:00", .resolved = 1});
        // This is the newest open prompt, yet it has no submission to return, and the s3 prompt of
        // May 9 is already resolved. That leaves s1 and s2, tied at May 3, where s2 was added
        // later, and s3 of May 1, so the answer is s2.
        int64_t no_submission = add_pending_event(conn, p, {.kind = "newly_solved", .detected_at = "2026-05-10T00:00:00+00:00"});
        std::optional<int64_t> event_id = variant == 0   ? std::nullopt
                                          : variant == 1 ? std::optional<int64_t>(0)
                                          : variant == 2 ? std::optional<int64_t>(999'999)
                                                         : std::optional<int64_t>(no_submission);
        // Same detected_at: the higher id wins; a resolved prompt does not count.
        EXPECT_EQ(resolve_pending_events(conn, p, event_id), s2) << "variant " << variant;
        // Open prompts are closed whether or not they could supply the answer, including the one
        // without a submission.
        EXPECT_EQ(conn.scalar("SELECT COUNT(*) FROM pending_events WHERE resolved = 0").as_int(), 0);
    }
}

}  // namespace
}  // namespace drillwise::services
