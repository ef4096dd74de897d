/*
 * Covers how solved problems get their first review card and when that card is later rebuilt.
 * Initialization gives a problem with a known solve date a card worked out from history, and
 * spreads the undated ones over the onboarding window. The upgrade pass then compares the progress
 * dates with the init_last_at stored on the card, and rebuilds cards that have no reviews yet when
 * the dates have improved. Expected cards come from the scheduler itself, so the clock and the
 * fuzz are both held still to make the two results comparable.
 */
#include "app/services/review_init.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/clock.h"
#include "app/db.h"
#include "app/scheduler/fsrs_engine.h"
#include "support/sync_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::testing;

namespace {

// The fixed clock's time and the zero point for the day offsets.
const char* NOW = "2026-03-01T09:00:00+00:00";

// The scheduler's fuzz source is global, so the destructor clears it even when an ASSERT leaves
// the test early. With 0.5 on each draw, the card under test and the expected card get the same
// fuzz.
struct FixedFuzz {
    FixedFuzz() { scheduler::set_fuzz_source_for_tests([] { return 0.5; }); }
    ~FixedFuzz() { scheduler::set_fuzz_source_for_tests(nullptr); }
};

// Offsets in days from NOW of the status_only cards, in problem id order.
std::vector<int64_t> _status_only_offsets(db::Connection& conn) {
    // Whole days by integer division, so a remainder of less than a day is dropped.
    std::vector<int64_t> out;
    for (auto& r : conn.query("SELECT due_at FROM review_state WHERE init_case = 'status_only' ORDER BY problem_id"))
        out.push_back((iso(r[0].as_text()).utc_us() - iso(NOW).utc_us()) / US_PER_DAY);
    return out;
}

// Adds `n` solved problems whose list_positions sort in id order; `dated(i)` says which
// carry a first success.
template <class F>
void _add_solved(db::Connection& conn, int n, F dated) {
    for (int i = 0; i < n; ++i) {
        // Starting at 100 keeps the numbers at three digits, so slugs, list positions and ids all
        // sort the same way.
        auto id = add_problem(conn, "p" + std::to_string(100 + i), "{\"neetcode150\": " + std::to_string(100 + i) + "}");
        if (dated(i))
            add_progress(conn, id, true, std::string("2026-01-10T10:00:00+00:00"));
        else
            add_progress(conn, id, true);
    }
}

}  // namespace

TEST(InitializeReviewStates, StaggersUndatedCardsOverTheOnboardingWindow) {
    struct Case {
        const char* onboarding_days;
        int problems;
        std::vector<int> dated;  // indices with a first success
        std::vector<int64_t> offsets;
    };
    // With a 14-day window, 7 problems fall 14 / 7 = 2 days apart. Twenty problems are more than
    // the window has days, so they go one per day and start again at day 0 after day 13. In the
    // ten-problem case the undated ones are indices 3, 6 and 8, which land on days 0, 1 and 2;
    // dividing by those three alone would put them about four days apart. Zero and negative
    // windows make everything due at once, and text that is no number acts like 14.
    const std::vector<Case> cases = {
        {"14", 7, {}, {0, 2, 4, 6, 8, 10, 12}},
        {"14", 20, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 1, 2, 3, 4, 5}},
        // The spread divides by all ten selected problems, the dated ones included.
        {"14", 10, {0, 1, 2, 4, 5, 7, 9}, {0, 1, 2}},
        {"0", 3, {}, {0, 0, 0}},
        {"-5", 2, {}, {0, 0}},
        {"not a number", 7, {}, {0, 2, 4, 6, 8, 10, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.onboarding_days) + " / " + std::to_string(c.problems));
        TempDataDir data;
        FixedClock clock(iso(NOW));
        auto conn = data.connect();
        db::set_setting(conn, "onboarding_days", c.onboarding_days);
        _add_solved(conn, c.problems,
                    [&](int i) { return std::find(c.dated.begin(), c.dated.end(), i) != c.dated.end(); });
        // The return value counts dated and undated cards alike, while the offsets below cover the
        // undated ones.
        EXPECT_EQ(services::initialize_review_states(conn), c.problems);
        EXPECT_EQ(_status_only_offsets(conn), c.offsets);
    }
}

TEST(InitializeReviewStates, SeedsDatedCardsFromHistoryAndSkipsUnsolvedAndExisting) {
    TempDataDir data;
    FixedClock clock(iso(NOW));
    FixedFuzz fuzz;
    auto conn = data.connect();
    auto both = add_problem(conn, "both");
    add_progress(conn, both, true, std::string("2026-01-10T10:00:00+00:00"), std::string("2026-02-10T10:00:00+00:00"));
    auto first_only = add_problem(conn, "first-only");
    // With no last success, the first one serves as init_last_at, and its text is kept with the
    // -05:00 offset.
    add_progress(conn, first_only, true, std::string("2026-01-10T10:00:00-05:00"));
    auto unsolved = add_problem(conn, "unsolved");
    // Has a date but is not solved: the solved flag decides, not the presence of a date.
    add_progress(conn, unsolved, false, std::string("2026-01-10T10:00:00+00:00"));
    auto no_progress = add_problem(conn, "no-progress");
    (void)no_progress;

    EXPECT_EQ(services::initialize_review_states(conn), 2);
    auto row = conn.query_one("SELECT * FROM review_state WHERE problem_id = ?", {both});
    ASSERT_TRUE(row);
    auto expected = scheduler::init_from_history(iso("2026-01-10T10:00:00+00:00"), iso("2026-02-10T10:00:00+00:00"));
    EXPECT_EQ((*row)["card_json"].as_text(), expected.card_json);
    EXPECT_EQ((*row)["due_at"].as_text(), to_iso(expected.due_at));
    EXPECT_EQ((*row)["historical_date_known"].as_int(), 1);
    EXPECT_EQ((*row)["init_case"].as_text(), "exact_history");
    EXPECT_EQ((*row)["init_last_at"].as_text(), "2026-02-10T10:00:00+00:00");
    EXPECT_EQ((*row)["created_at"].as_text(), NOW);
    EXPECT_EQ(conn.scalar("SELECT init_last_at FROM review_state WHERE problem_id = ?", {first_only}).as_text(),
              "2026-01-10T10:00:00-05:00");

    // A second pass finds every solved problem already scheduled.
    EXPECT_EQ(services::initialize_review_states(conn), 0);
    EXPECT_EQ(count_rows(conn, "review_state"), 2);
}

// One problem starts undated, one undated but reviewed, and one with full dates. The passes then
// change one date at a time, and the returned count shows whether a card was rebuilt.
TEST(UpgradeReviewStates, RebuildsOnlyUnreviewedCardsThatGainedBetterDates) {
    TempDataDir data;
    FixedClock clock(iso(NOW));
    FixedFuzz fuzz;
    auto conn = data.connect();
    auto undated = add_problem(conn, "undated");
    add_progress(conn, undated, true);
    auto reviewed = add_problem(conn, "reviewed");
    add_progress(conn, reviewed, true);
    auto dated = add_problem(conn, "dated");
    add_progress(conn, dated, true, std::string("2026-01-10T10:00:00+00:00"), std::string("2026-01-20T10:00:00+00:00"));
    ASSERT_EQ(services::initialize_review_states(conn), 3);
    // From here on this card reflects a rating given by the user, and a rebuild from solve dates
    // would throw that away.
    add_review(conn, reviewed, "2026-02-01T10:00:00+00:00");
    EXPECT_EQ(services::upgrade_review_states(conn), 0);  // nothing better is known yet

    // Dates arrive for both undated problems; the reviewed one keeps its card.
    const std::string reviewed_card = conn.scalar("SELECT card_json FROM review_state WHERE problem_id = ?", {reviewed}).as_text();
    conn.execute("UPDATE progress SET first_success_at = '2026-01-05T10:00:00+00:00' WHERE problem_id IN (?, ?)",
                 {undated, reviewed});
    // Two problems gained the same date but one card is rebuilt: the review holds the other back.
    EXPECT_EQ(services::upgrade_review_states(conn), 1);
    auto row = conn.query_one("SELECT * FROM review_state WHERE problem_id = ?", {undated});
    EXPECT_EQ((*row)["init_case"].as_text(), "exact_history");
    EXPECT_EQ((*row)["historical_date_known"].as_int(), 1);
    EXPECT_EQ((*row)["init_last_at"].as_text(), "2026-01-05T10:00:00+00:00");
    EXPECT_EQ(conn.scalar("SELECT card_json FROM review_state WHERE problem_id = ?", {reviewed}).as_text(), reviewed_card);
    EXPECT_EQ(services::upgrade_review_states(conn), 0);  // init_last_at now matches

    // A later re-solve rebuilds a history card; an earlier one does not.
    conn.execute("UPDATE progress SET last_success_at = '2026-01-15T10:00:00+00:00' WHERE problem_id = ?", {dated});
    // January 15 is before the January 20 stored in init_last_at, so the card stays as it is.
    EXPECT_EQ(services::upgrade_review_states(conn), 0);
    conn.execute("UPDATE progress SET last_success_at = '2026-02-25T10:00:00+00:00' WHERE problem_id = ?", {dated});
    // February 25 is after the stored January 20. The rebuild also moves init_last_at forward, and
    // the comparisons below start from there.
    EXPECT_EQ(services::upgrade_review_states(conn), 1);
    auto expected = scheduler::init_from_history(iso("2026-01-10T10:00:00+00:00"), iso("2026-02-25T10:00:00+00:00"));
    row = conn.query_one("SELECT * FROM review_state WHERE problem_id = ?", {dated});
    EXPECT_EQ((*row)["card_json"].as_text(), expected.card_json);
    EXPECT_EQ((*row)["init_last_at"].as_text(), "2026-02-25T10:00:00+00:00");

    // Later is judged by instant, not by text: 23:30 at -05:00 is after 01:00 UTC of the
    // next calendar day, though its text sorts first.
    conn.execute("UPDATE progress SET last_success_at = '2026-02-26T01:00:00+00:00' WHERE problem_id = ?", {dated});
    EXPECT_EQ(services::upgrade_review_states(conn), 1);
    conn.execute("UPDATE progress SET last_success_at = '2026-02-25T23:30:00-05:00' WHERE problem_id = ?", {dated});
    // 23:30 at -05:00 is 04:30 UTC on the 26th, three and a half hours after the stored 01:00.
    EXPECT_EQ(services::upgrade_review_states(conn), 1);
    // ... and 02:00 UTC on the 26th is before 23:30 at -05:00 on the 25th, though its
    // text sorts after.
    conn.execute("UPDATE progress SET last_success_at = '2026-02-26T02:00:00+00:00' WHERE problem_id = ?", {dated});
    // 02:00 UTC is two and a half hours before the stored 04:30 UTC, so nothing is rebuilt.
    EXPECT_EQ(services::upgrade_review_states(conn), 0);
}
