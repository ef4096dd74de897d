// The FSRS-6 algorithm against values worked out by hand from the formulas of
// shared/fsrs.md (each expected value carries the formula it comes from).
#include "app/scheduler/fsrs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace drillwise::scheduler::fsrs {
namespace {

using std::chrono::days;
using std::chrono::hours;

// Pins the scheduler's arithmetic and its card text to exact numbers. Single formulas come first
// (stability, difficulty, recall probability, interval and fuzz), then whole reviews that combine
// them, then the JSON form. A review takes a card, a rating and a time and returns a new card, so
// tests branch several outcomes from one card or feed a result into the next review. A review less
// than 24 hours after the last follows the short-term stability formula. Tests that expect exact
// dates in the Review state switch fuzz off or supply their own draws.
constexpr int64_t HOUR_US = 3600 * US_PER_SECOND;

const DateTime T0 = parse_iso_strict("2024-03-01T10:00:00+00:00");

DateTime plus_us(const DateTime& t, int64_t us) { return DateTime::from_utc_us(t.utc_us() + us); }
// A day here is a fixed 24 hours, the same unit in which the scheduler counts elapsed time.
DateTime plus_days(const DateTime& t, int64_t d) { return plus_us(t, d * US_PER_DAY); }

// One step of a day in both lists keeps the paths short: Again and Hard stay on step 0, while Good
// completes the only step and moves the card to Review, where the interval comes from stability.
SchedulerConfig day_steps(bool fuzz) {
    SchedulerConfig c;
    c.learning_steps = {days(1)};
    c.relearning_steps = {days(1)};
    c.enable_fuzzing = fuzz;
    return c;
}

const Parameters& W = DEFAULT_PARAMETERS;

// ---- constants and single formulas ------------------------------------------------------

TEST(FsrsFormulas, DecayAndFactor) {
    Scheduler s;
    EXPECT_DOUBLE_EQ(s.decay(), -0.1542);
    // FACTOR = 0.9^(1/DECAY) − 1 = 0.9^(−6.48508...) − 1
    EXPECT_DOUBLE_EQ(s.factor(), 0.9803464944134797);
}

TEST(FsrsFormulas, InitialStabilityAndDifficulty) {
    Scheduler s;
    EXPECT_DOUBLE_EQ(s.initial_stability(Rating::Again), 0.212);
    EXPECT_DOUBLE_EQ(s.initial_stability(Rating::Hard), 1.2931);
    EXPECT_DOUBLE_EQ(s.initial_stability(Rating::Good), 2.3065);
    EXPECT_DOUBLE_EQ(s.initial_stability(Rating::Easy), 8.2956);
    // D0(G) = w4 − e^(w5·(G−1)) + 1
    EXPECT_DOUBLE_EQ(s.initial_difficulty(Rating::Again), 6.4133);             // 6.4133 − 1 + 1
    EXPECT_DOUBLE_EQ(s.initial_difficulty(Rating::Hard), 5.112170705601056);   // 7.4133 − e^0.8334
    EXPECT_DOUBLE_EQ(s.initial_difficulty(Rating::Good), 2.118103970459016);   // 7.4133 − e^1.6668
    EXPECT_DOUBLE_EQ(s.initial_difficulty(Rating::Easy), 1.0);                 // clamped
    // The second argument turns the clamp off. This raw value, far below 1, is the one that
    // next_difficulty pulls towards.
    EXPECT_DOUBLE_EQ(s.initial_difficulty(Rating::Easy, false), -4.771630703161737);  // 7.4133 − e^2.5002
}

TEST(FsrsFormulas, InitialStabilityHasAFloor) {
    SchedulerConfig c;
    // A zero stability would make the elapsed-days-over-stability term divide by zero, so even a
    // zero parameter must give the floor.
    c.parameters[0] = 0.0;
    EXPECT_DOUBLE_EQ(Scheduler(c).initial_stability(Rating::Again), STABILITY_MIN);
}

TEST(FsrsFormulas, NextDifficultyRevertsTowardUnclampedEasyD0) {
    Scheduler s;
    // Good: ΔD = 0, D' = D; D'' = w7·D0(4) + (1 − w7)·D with D0(4) = −4.7716... unclamped.
    double d = 5.0;
    // The pull is weak: with w7 = 0.001 a difficulty of 5 moves to about 4.990.
    EXPECT_DOUBLE_EQ(s.next_difficulty(d, Rating::Good), W[7] * -4.771630703161737 + (1 - W[7]) * d);
    // Again: ΔD = 2·w6 = 6.0388; D' = 5 + 6.0388·5/9.
    double again = 5.0 + 6.0388 * 5.0 / 9.0;
    // The rise is damped by (10 − D)/9, so 5 goes to 8.3549 and, after the pull, to about 8.3418.
    EXPECT_DOUBLE_EQ(s.next_difficulty(d, Rating::Again), W[7] * -4.771630703161737 + (1 - W[7]) * again);
    // Clamps at both ends.
    EXPECT_DOUBLE_EQ(s.next_difficulty(1.0, Rating::Easy), 1.0);
    // At 10 the damping leaves no room to rise, so only the pull acts and the result is about
    // 9.985, just inside the clamp.
    EXPECT_DOUBLE_EQ(s.next_difficulty(10.0, Rating::Again), 10.0 * (1 - W[7]) + W[7] * -4.771630703161737);
    EXPECT_LE(s.next_difficulty(10.0, Rating::Again), 10.0);
}

TEST(FsrsFormulas, RetrievabilityCountsWholeDaysRoundedDown) {
    Scheduler s;
    Card c = new_card(T0);
    EXPECT_EQ(s.retrievability(c, T0), std::nullopt);  // never reviewed
    c.state = State::Review;
    c.step.reset();
    c.stability = 2.3065;
    c.difficulty = 5.0;
    c.last_review = T0;
    EXPECT_DOUBLE_EQ(*s.retrievability(c, T0), 1.0);
    // Elapsed time is cut to whole days, so 23 hours count as none and recall stays at 1.
    EXPECT_DOUBLE_EQ(*s.retrievability(c, plus_us(T0, 23 * HOUR_US)), 1.0);
    // 47 hours is 1 day: (1 + FACTOR·1/2.3065)^−0.1542
    EXPECT_DOUBLE_EQ(*s.retrievability(c, plus_us(T0, 47 * HOUR_US)), 0.9468474993825461);
    // 3 days
    EXPECT_DOUBLE_EQ(*s.retrievability(c, plus_days(T0, 3)), 0.8809479557659419);
    // Before the last review: t is never below 0.
    EXPECT_DOUBLE_EQ(*s.retrievability(c, plus_days(T0, -5)), 1.0);
    // At t = S the recall probability is the desired 90%.
    c.stability = 7.0;
    EXPECT_NEAR(*s.retrievability(c, plus_days(T0, 7)), 0.9, 1e-12);
}

TEST(FsrsFormulas, NextIntervalRoundsHalfToEvenAndClamps) {
    Scheduler s;
    // With r = 0.9, I = S rounded half to even; these S give exactly x.5 here.
    EXPECT_EQ(s.next_interval(2.5), 2);
    EXPECT_EQ(s.next_interval(3.5), 4);
    EXPECT_EQ(s.next_interval(4.5), 4);
    // This stability and the next are the default first ones for Good and Easy, which is why the
    // review tests below expect 2 and 8 days.
    EXPECT_EQ(s.next_interval(2.3065), 2);
    EXPECT_EQ(s.next_interval(8.2956), 8);
    // Rounds to 0, which would make the card due at once.
    EXPECT_EQ(s.next_interval(0.212), 1);  // at least 1
    EXPECT_EQ(s.next_interval(36'499.6), 36'500);
    EXPECT_EQ(s.next_interval(1e9), 36'500);  // at most the maximum interval
    SchedulerConfig c;
    c.maximum_interval = 10;
    EXPECT_EQ(Scheduler(c).next_interval(50.0), 10);
}

TEST(FsrsFormulas, FuzzRangesAndDraws) {
    Scheduler s;
    // The largest double below 1, the top of the half-open range a draw can come from.
    const double u_max = std::nextafter(1.0, 0.0);
    struct Case {
        // `lo` and `hi` bound the fuzz range; `want` is the interval drawn for `u`, computed as
        // round(u·(hi − lo + 1) + lo) and then capped. For 36,500 days delta is 1 + 0.675 + 1.3 +
        // 0.05·36,480 = 1826.975, which puts lo at 34,673.
        int days, lo, hi;
        double u;
        int want;
    } cases[] = {
        // d < 2.5: no fuzz at all.
        {1, 1, 1, 0.0, 1},
        {2, 2, 2, 0.0, 2},
        {2, 2, 2, u_max, 2},
        // d = 5: delta = 1 + 0.15·2.5 = 1.375; lo = round(3.625) = 4, hi = round(6.375) = 6.
        {5, 4, 6, 0.0, 4},
        {5, 4, 6, 0.5, 6},    // round(0.5·3 + 4 = 5.5) = 6
        {5, 4, 6, u_max, 7},  // round(6.99…) = 7: as written, u → 1 reaches hi + 1
        // d = 15: delta = 1 + 0.15·4.5 + 0.1·8 = 2.475; lo = round(12.525) = 13, hi = round(17.475) = 17.
        {15, 13, 17, 0.0, 13},
        {15, 13, 17, 0.5, 16},  // round(15.5) = 16
        {15, 13, 17, u_max, 18},
        // d = 100: delta = 1 + 0.675 + 1.3 + 0.05·80 = 6.975; lo = round(93.025) = 93, hi = round(106.975) = 107.
        {100, 93, 107, 0.0, 93},
        {100, 93, 107, 0.5, 100},  // round(100.5) = 100, half to even
        {100, 93, 107, u_max, 108},
        // d = 3: delta = 1.075; lo = max(2, round(1.925)) = 2, hi = round(4.075) = 4.
        {3, 2, 4, 0.0, 2},
        // At the maximum interval: hi is capped and so is the draw.
        {36'500, 34'673, 36'500, u_max, 36'500},
    };
    for (const auto& c : cases) {
        if (c.days >= 3) {
            auto [lo, hi] = s.fuzz_range(c.days);
            EXPECT_EQ(lo, c.lo) << c.days;
            EXPECT_EQ(hi, c.hi) << c.days;
        }
        EXPECT_EQ(s.fuzzed_interval(c.days, c.u), c.want) << c.days << " u=" << c.u;
    }
    SchedulerConfig small;
    small.maximum_interval = 10;
    Scheduler capped(small);
    // d = 10: delta = 1 + 0.675 + 0.3 = 1.975 → lo = round(8.025) = 8, hi = min(round(11.975), 10) = 10.
    EXPECT_EQ(capped.fuzz_range(10), (std::pair<int, int>{8, 10}));
    // Uncapped, the draw would round to 11; it too must respect the maximum interval.
    EXPECT_EQ(capped.fuzzed_interval(10, u_max), 10);
}

// ---- review sequences -----------------------------------------------------------------------

TEST(FsrsReview, FirstReviewOfEachGrade) {
    Scheduler s(day_steps(false));
    // One card serves all four ratings because review_card returns its result and leaves its input
    // unchanged.
    const Card fresh = new_card(T0);
    struct Case {
        Rating rating;
        State state;
        std::optional<int> step;
        double stability, difficulty;
        // Learning results are due after a step, Review results after the rounded stability:
        // 8.2956 gives 8 days.
        int64_t due_after_us;
    } cases[] = {
        {Rating::Again, State::Learning, 0, 0.212, 6.4133, 24 * HOUR_US},
        {Rating::Hard, State::Learning, 0, 1.2931, 5.112170705601056, 36 * HOUR_US},  // 1.5 × 1 day
        {Rating::Good, State::Review, std::nullopt, 2.3065, 2.118103970459016, 2 * US_PER_DAY},
        {Rating::Easy, State::Review, std::nullopt, 8.2956, 1.0, 8 * US_PER_DAY},
    };
    for (const auto& c : cases) {
        Card next = s.review_card(fresh, c.rating, T0);
        SCOPED_TRACE(static_cast<int>(c.rating));
        EXPECT_EQ(next.state, c.state);
        EXPECT_EQ(next.step, c.step);
        EXPECT_DOUBLE_EQ(*next.stability, c.stability);
        EXPECT_DOUBLE_EQ(*next.difficulty, c.difficulty);
        EXPECT_EQ(next.due.utc_us() - T0.utc_us(), c.due_after_us);
        EXPECT_EQ(next.last_review, T0);
        EXPECT_EQ(next.due.offset_s, 0);
    }
}

TEST(FsrsReview, GoodThenGoodAfterThreeDays) {
    Scheduler s(day_steps(false));
    Card c = s.review_card(new_card(T0), Rating::Good, T0);
    const DateTime t1 = plus_days(T0, 3);
    Card next = s.review_card(c, Rating::Good, t1);
    // R = (1 + FACTOR·3/2.3065)^DECAY = 0.88094795...
    // S' = 2.3065·(1 + e^1.8722·(11 − 2.1181…)·2.3065^−0.1666·(e^(0.796·(1 − R)) − 1)) = 13.8269...
    // D' = w7·D0(4) + (1 − w7)·2.1181… = 2.1112...
    EXPECT_EQ(next.state, State::Review);
    EXPECT_EQ(next.step, std::nullopt);
    EXPECT_DOUBLE_EQ(*next.stability, 13.826903694354568);
    EXPECT_DOUBLE_EQ(*next.difficulty, 2.111214235785395);
    // 13.83 rounds to 14 days, counted from this review and not from the earlier due date.
    EXPECT_EQ(next.due, plus_days(t1, 14));
    EXPECT_EQ(next.last_review, t1);
}

TEST(FsrsReview, AgainFromReviewGoesToRelearningThenBack) {
    Scheduler s(day_steps(false));
    Card c = s.review_card(new_card(T0), Rating::Good, T0);
    const DateTime t1 = plus_days(T0, 2);
    Card lapsed = s.review_card(c, Rating::Again, t1);
    // R = (1 + FACTOR·2/2.3065)^DECAY = 0.90949...; forget S = min(w11·D^−w12·((S+1)^w13 − 1)·e^(w14·(1−R)),
    // S/e^(w17·w18)) = 0.60758...; D' = 7.3945...
    EXPECT_EQ(lapsed.state, State::Relearning);
    EXPECT_EQ(lapsed.step, 0);
    // The second term of the minimum is at most S, so a lapse cannot raise stability; here the
    // first term is the smaller.
    EXPECT_DOUBLE_EQ(*lapsed.stability, 0.6075801062519337);
    EXPECT_DOUBLE_EQ(*lapsed.difficulty, 7.394502741279718);
    EXPECT_EQ(lapsed.due, plus_days(t1, 1));

    // Relearning, one day later: Hard keeps step 0 for 1.5 steps; Good returns to Review.
    const DateTime t2 = plus_days(t1, 1);
    Card hard = s.review_card(lapsed, Rating::Hard, t2);
    EXPECT_EQ(hard.state, State::Relearning);
    EXPECT_EQ(hard.step, 0);
    EXPECT_DOUBLE_EQ(*hard.stability, 1.6857844260324075);
    EXPECT_DOUBLE_EQ(*hard.difficulty, 8.25557787278606);
    EXPECT_EQ(hard.due, plus_us(t2, 36 * HOUR_US));
    Card good = s.review_card(lapsed, Rating::Good, t2);
    EXPECT_EQ(good.state, State::Review);
    EXPECT_EQ(good.step, std::nullopt);
    EXPECT_DOUBLE_EQ(*good.stability, 2.4004040500172708);
    EXPECT_DOUBLE_EQ(*good.difficulty, 7.382336607835277);
    EXPECT_EQ(good.due, plus_days(t2, 2));
}

TEST(FsrsReview, ShortTermReviewWithinADay) {
    Scheduler s(day_steps(false));
    Card hard = s.review_card(new_card(T0), Rating::Hard, T0);
    // Five hours are less than a day, so the elapsed-days and recall terms play no part and only
    // the rating and old stability set the growth.
    const DateTime t1 = plus_us(T0, 5 * HOUR_US);
    Card next = s.review_card(hard, Rating::Good, t1);
    // inc = e^(w17·(0 + w18))·1.2931^−w19, at least 1; S' = 1.2931·inc = 1.33589...
    EXPECT_EQ(next.state, State::Review);  // Good on the last learning step
    EXPECT_DOUBLE_EQ(*next.stability, 1.3358997622047517);
    EXPECT_DOUBLE_EQ(*next.difficulty, 5.102286904192293);
    EXPECT_EQ(next.due, plus_days(t1, 1));

    // A same-day Again in Review uses the short-term formula too: S·e^(w17·(−2 + w18))·S^−w19.
    Card good = s.review_card(new_card(T0), Rating::Good, T0);
    // The lapse formula is not used, although the card is in Review: under 24 hours the same-day
    // formula takes precedence, and the state still moves to Relearning.
    Card again = s.review_card(good, Rating::Again, plus_us(T0, 23 * HOUR_US));
    EXPECT_DOUBLE_EQ(*again.stability, 0.7750839828558984);
    EXPECT_DOUBLE_EQ(*again.difficulty, 7.394502741279718);
    EXPECT_EQ(again.state, State::Relearning);
}

TEST(FsrsReview, EasyThenEasyAfterTenDays) {
    Scheduler s(day_steps(false));
    Card c = s.review_card(new_card(T0), Rating::Easy, T0);
    Card next = s.review_card(c, Rating::Easy, plus_days(T0, 10));
    EXPECT_DOUBLE_EQ(*next.stability, 75.34793426058442);  // with the easy bonus w16
    EXPECT_DOUBLE_EQ(*next.difficulty, 1.0);
    // 75.35 days round to 75, counted from day 10, so the card is due on day 85.
    EXPECT_EQ(next.due, plus_days(T0, 85));
}

TEST(FsrsReview, HardStepIntervals) {
    // One step: 1.5 × steps[0]. Two steps at step 0: their mean. Later steps: steps[step].
    SchedulerConfig one = day_steps(false);
    EXPECT_EQ(Scheduler(one).review_card(new_card(T0), Rating::Hard, T0).due, plus_us(T0, 36 * HOUR_US));
    SchedulerConfig two;
    two.learning_steps = {std::chrono::minutes(1), std::chrono::minutes(10)};
    Scheduler s2(two);
    Card c = s2.review_card(new_card(T0), Rating::Hard, T0);
    EXPECT_EQ(c.due, plus_us(T0, 330 * US_PER_SECOND));  // (1 + 10) / 2 minutes
    Card good = s2.review_card(new_card(T0), Rating::Good, T0);
    EXPECT_EQ(good.step, 1);
    EXPECT_EQ(good.due, plus_us(T0, 600 * US_PER_SECOND));
    // Reviewed at 10 minutes, the card waits the second step's full 10 minutes again, so it is due
    // 20 minutes from T0; no 1.5 factor applies past step 0.
    Card hard1 = s2.review_card(good, Rating::Hard, plus_us(T0, 600 * US_PER_SECOND));
    EXPECT_EQ(hard1.step, 1);
    EXPECT_EQ(hard1.due, plus_us(T0, 1200 * US_PER_SECOND));
    // 1.5 × an odd number of microseconds rounds half to even.
    SchedulerConfig odd;
    odd.learning_steps = {std::chrono::microseconds(3)};  // 4.5 µs → 4
    EXPECT_EQ(Scheduler(odd).review_card(new_card(T0), Rating::Hard, T0).due, plus_us(T0, 4));
}

TEST(FsrsReview, StepBeyondTheStepsGoesToReview) {
    Scheduler s(day_steps(false));
    Card c = s.review_card(new_card(T0), Rating::Hard, T0);
    // Only steps[0] exists, so step 3 must not be used as an index. Hard is treated as finishing
    // the steps, while Again restarts at step 0, which is still valid.
    c.step = 3;  // scheduled earlier with more steps
    Card next = s.review_card(c, Rating::Hard, plus_days(T0, 2));
    EXPECT_EQ(next.state, State::Review);
    Card again = s.review_card(c, Rating::Again, plus_days(T0, 2));
    EXPECT_EQ(again.state, State::Learning);
    EXPECT_EQ(again.step, 0);
}

TEST(FsrsReview, NoStepsAtAll) {
    SchedulerConfig c;
    c.learning_steps = {};
    c.relearning_steps = {};
    c.enable_fuzzing = false;
    Scheduler s(c);
    Card again = s.review_card(new_card(T0), Rating::Again, T0);
    EXPECT_EQ(again.state, State::Review);
    // Stability 0.212 rounds to 0 and is raised to the minimum of 1 day.
    EXPECT_EQ(again.due, plus_days(T0, 1));
    Card lapse = s.review_card(again, Rating::Again, plus_days(T0, 5));
    EXPECT_EQ(lapse.state, State::Review);  // no relearning steps: interval from stability
}

TEST(FsrsReview, FuzzAppliesOnlyInReviewAndOnlyThenDraws) {
    SchedulerConfig c = day_steps(true);
    int draws = 0;
    double u = 0.0;
    // `draws` and `u` are captured by reference, so changing `u` later steers a scheduler already
    // built; both must outlive it.
    c.fuzz_source = [&] {
        ++draws;
        return u;
    };
    Scheduler s(c);
    // Learning results and 2-day Review intervals are not fuzzed, and draw nothing.
    s.review_card(new_card(T0), Rating::Hard, T0);
    EXPECT_EQ(s.review_card(new_card(T0), Rating::Good, T0).due, plus_days(T0, 2));
    EXPECT_EQ(draws, 0);
    // Easy: 8 days → delta = 1 + 0.15·4.5 + 0.1·1 = 1.775, range [6, 10].
    EXPECT_EQ(s.review_card(new_card(T0), Rating::Easy, T0).due, plus_days(T0, 6));
    // With five possible days from 6 to 10, a draw just under 1 rounds up to 11, one past the
    // range.
    u = std::nextafter(1.0, 0.0);
    EXPECT_EQ(s.review_card(new_card(T0), Rating::Easy, T0).due, plus_days(T0, 11));
    // Only the two Easy reviews drew; the fuzz source is not called for the others.
    EXPECT_EQ(draws, 2);
}

TEST(FsrsReview, DefaultFuzzSourceStaysInRange) {
    for (int i = 0; i < 10'000; ++i) {
        double u = default_fuzz_source();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    Scheduler s(day_steps(true));
    for (int i = 0; i < 200; ++i) {
        Card c = s.review_card(new_card(T0), Rating::Easy, T0);
        int64_t d = (c.due.utc_us() - T0.utc_us()) / US_PER_DAY;
        ASSERT_GE(d, 6);
        // The upper bound is 11 and not 10 because a draw near 1 can round past the range.
        ASSERT_LE(d, 11);
    }
}

TEST(FsrsReview, OffsetTimesAreConvertedToUtc) {
    Scheduler s(day_steps(false));
    DateTime local = parse_iso_strict("2024-03-01T12:00:00+02:00");  // = T0
    Card c = s.review_card(new_card(T0), Rating::Good, local);
    EXPECT_EQ(c.last_review->offset_s, 0);
    // Comparing the wall time as well shows the time was really moved to UTC: dropping the offset
    // alone would leave 12:00.
    EXPECT_EQ(c.last_review->wall_us, T0.wall_us);
}

TEST(FsrsScheduler, RejectsBadConfiguration) {
    SchedulerConfig c;
    c.maximum_interval = 0;
    EXPECT_THROW(Scheduler{c}, std::invalid_argument);
    // Resetting before each case leaves one bad value at a time, so the earlier one cannot cause
    // the throw. A retention of exactly 1 would allow no elapsed time at all.
    c = {};
    c.desired_retention = 1.0;
    EXPECT_THROW(Scheduler{c}, std::invalid_argument);
    c = {};
    c.learning_steps = {std::chrono::seconds(0)};
    EXPECT_THROW(Scheduler{c}, std::invalid_argument);
}

// ---- JSON -------------------------------------------------------------------------------------

TEST(FsrsJson, FreshCardText) {
    // Checks the exact text, including member order and the lack of spaces. A fresh card has no
    // memory yet, so stability, difficulty and last review are null.
    EXPECT_EQ(to_json(new_card(T0)),
              R"({"state":1,"step":0,"stability":null,"difficulty":null,)"
              R"("due":"2024-03-01T10:00:00+00:00","last_review":null})");
}

TEST(FsrsJson, ReviewedCardTextKeepsWholeNumberReals) {
    Card c;
    c.state = State::Review;
    c.step.reset();
    c.stability = 8.0;
    c.difficulty = 2.3065;
    c.due = parse_iso_strict("2024-03-09T10:00:00.250000Z");
    c.last_review = T0;
    const std::string text = to_json(c);
    EXPECT_EQ(text, R"({"state":2,"step":null,"stability":8.0,"difficulty":2.3065,)"
                    R"("due":"2024-03-09T10:00:00.250000+00:00","last_review":"2024-03-01T10:00:00+00:00"})");
    EXPECT_EQ(card_from_json(text), c);
}

TEST(FsrsJson, RealsInShortestRoundTripForm) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{0.1, "0.1"}, {13.826903694354568, "13.826903694354568"}, {1e-05, "1e-05"},
                 {0.0001, "0.0001"}, {36500.0, "36500.0"}, {1e16, "1e+16"}, {123456789012345.0, "123456789012345.0"}};
    for (auto [v, text] : cases) {
        Card c = new_card(T0);
        c.stability = v;
        c.difficulty = 5.0;
        // A card with a stability must also have a last review, or the text would be refused on
        // reading.
        c.last_review = T0;
        std::string json = to_json(c);
        // The comma after the number keeps a longer number with the same beginning from matching.
        EXPECT_NE(json.find(std::string("\"stability\":") + text + ","), std::string::npos) << json;
        EXPECT_EQ(*card_from_json(json).stability, v);
    }
}

TEST(FsrsJson, RoundTripsAlongAReviewSequence) {
    Scheduler s(day_steps(true));
    Card c = new_card(parse_iso_strict("2024-01-01T00:00:00.123456+00:00"));
    DateTime t = c.due;
    const Rating ratings[] = {Rating::Hard, Rating::Good, Rating::Again, Rating::Good, Rating::Easy, Rating::Hard};
    for (int i = 0; i < 60; ++i) {
        // Checked before each review, so the fresh card with its nulls is covered too.
        ASSERT_EQ(card_from_json(to_json(c)), c) << to_json(c);
        c = s.review_card(c, ratings[i % 6], t);
        // Five offsets, from 3 hours early to 25 hours late, run against six ratings, so 30
        // reviews pass before a pairing repeats.
        t = plus_us(c.due, (i % 5) * 7 * HOUR_US - 3 * HOUR_US);
    }
}

// Pages read the text to_json writes without a JSON parser; any other spelling takes
// the full reading. Spaces after the separators force the full reading, which must
// agree on every card and on every refusal.
TEST(FsrsJson, OwnTextAndOtherSpellingsReadAlike) {
    auto spaced = [](const std::string& text) {
        std::string out;
        bool in_string = false;
        for (char c : text) {
            out += c;
            if (c == '"') in_string = !in_string;
            // Adds spaces only outside quotes, so the colons in the times stay as they are. Each
            // quote flips the flag, which works because none of these texts has an escaped quote.
            if (!in_string && (c == ':' || c == ',')) out += ' ';
        }
        return out;
    };
    Scheduler s(day_steps(true));
    Card c = new_card(parse_iso_strict("2024-01-01T00:00:00.000001+00:00"));
    DateTime t = c.due;
    const Rating ratings[] = {Rating::Again, Rating::Good, Rating::Hard, Rating::Easy, Rating::Good};
    for (int i = 0; i < 40; ++i) {
        const std::string own = to_json(c);
        ASSERT_EQ(card_from_json(own), card_from_json(spaced(own))) << own;
        c = s.review_card(c, ratings[i % 5], t);
        t = plus_us(c.due, (i % 4) * 11 * HOUR_US);
    }
    // Readable and unreadable texts are mixed: a number with a leading zero, one too large for a
    // double and a hyphen written as an escape are among them. No outcome is stated here; the test
    // asks only that both readings agree.
    const char* texts[] = {
        R"({"state":2,"step":null,"stability":2,"difficulty":5,"due":"2024-03-01T10:00:00+02:00","last_review":"2024-03-01"})",
        R"({"state":2,"step":null,"stability":1e-3,"difficulty":-0.0,"due":"2024-03-01","last_review":"2024-03-01"})",
        R"({"state":3,"step":null,"stability":2.5,"difficulty":5,"due":"2024-03-01","last_review":"2024-03-01"})",
        R"({"state":2,"step":null,"stability":01,"difficulty":5,"due":"2024-03-01","last_review":"2024-03-01"})",
        R"({"state":2,"step":null,"stability":1e999,"difficulty":5,"due":"2024-03-01","last_review":"2024-03-01"})",
        R"({"state":1,"step":2000000,"stability":null,"difficulty":null,"due":"2024-03-01","last_review":null})",
        R"({"state":1,"step":0,"stability":null,"difficulty":null,"due":"2024-03-01","last_review":null,"x":1})",
        R"({"state":1,"step":0,"stability":null,"difficulty":null,"due":"2024\u002d03-01","last_review":null})",
    };
    for (const char* text : texts) {
        // Stay empty when reading throws, so two refusals compare as equal.
        std::optional<Card> own, other;
        std::string own_error, other_error;
        try {
            own = card_from_json(text);
        } catch (const BadCard& e) {
            own_error = e.what();
        }
        try {
            other = card_from_json(spaced(text));
        } catch (const BadCard& e) {
            other_error = e.what();
        }
        EXPECT_EQ(own, other) << text;
        // Only whether each was refused must match; the wording of the two errors may differ.
        EXPECT_EQ(own_error.empty(), other_error.empty()) << text << ": " << own_error << " / " << other_error;
    }
}

TEST(FsrsJson, ReadsOtherSpellings) {
    // Spacing, integer reals, naive and offset times, a card_id member, a null Learning step.
    Card c = card_from_json(R"({ "card_id": 17, "state": 1, "step": null, "stability": 2, "difficulty": 5,
        "due": "2024-03-02 12:00:00+02:00", "last_review": "2024-03-01T10:00:00" })");
    EXPECT_EQ(c.state, State::Learning);
    // A null step on a Learning card is read as step 0, the start of the steps.
    EXPECT_EQ(c.step, 0);
    EXPECT_EQ(*c.stability, 2.0);
    // 12:00 at +02:00 is stored as 10:00 UTC.
    EXPECT_EQ(c.due.wall_us, parse_iso_strict("2024-03-02T10:00:00").wall_us);
    EXPECT_EQ(c.due.offset_s, 0);
    // A time without an offset is taken as UTC.
    EXPECT_EQ(c.last_review, T0);
    EXPECT_EQ(c.last_review->offset_s, 0);
}

TEST(FsrsJson, BadTextsRaiseBadCard) {
    // A Review card needs a stability above 0, a difficulty and a last review; a step must be a
    // whole number and not negative; and last_review may be null on a fresh card, but its member
    // may not be missing.
    const char* bad[] = {
        "",
        "not json",
        "[1,2]",
        R"({"state":1,"step":0,"stability":null,"difficulty":null,"due":"2024-03-01T10:00:00+00:00"})",
        R"({"state":4,"step":0,"stability":null,"difficulty":null,"due":"2024-03-01","last_review":null})",
        R"({"state":"1","step":0,"stability":null,"difficulty":null,"due":"2024-03-01","last_review":null})",
        R"({"state":1,"step":-1,"stability":null,"difficulty":null,"due":"2024-03-01","last_review":null})",
        R"({"state":1,"step":0.5,"stability":null,"difficulty":null,"due":"2024-03-01","last_review":null})",
        R"({"state":1,"step":0,"stability":null,"difficulty":null,"due":"yesterday","last_review":null})",
        R"({"state":1,"step":0,"stability":null,"difficulty":null,"due":null,"last_review":null})",
        R"({"state":2,"step":null,"stability":"2","difficulty":5,"due":"2024-03-01","last_review":"2024-03-01"})",
        R"({"state":2,"step":null,"stability":0,"difficulty":5,"due":"2024-03-01","last_review":"2024-03-01"})",
        R"({"state":2,"step":null,"stability":2,"difficulty":null,"due":"2024-03-01","last_review":"2024-03-01"})",
        R"({"state":2,"step":null,"stability":2,"difficulty":5,"due":"2024-03-01","last_review":null})",
        R"({"state":2,"step":null,"stability":null,"difficulty":null,"due":"2024-03-01","last_review":null})",
    };
    for (const char* text : bad) EXPECT_THROW(card_from_json(text), BadCard) << text;
    try {
        card_from_json(R"({"state":1,"step":0,"stability":null,"difficulty":null,"due":"2024-03-01"})");
        FAIL();
    } catch (const BadCard& e) {
        // The message must name the missing member, not just report bad text.
        EXPECT_NE(std::string(e.what()).find("last_review"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace drillwise::scheduler::fsrs
