// The parameter fit and its parts: the log as card sequences, the log loss and its
// gradient against the engine's own replay, the box-bounded search, and the fit on
// good logs and bad ones.
#include "app/scheduler/fsrs_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/scheduler/box_lbfgs.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_loss.h"
#include "app/scheduler/review_sequences.h"
#include "support/simulated_review_log.h"

namespace drillwise::scheduler {
namespace {

using fsrs::Rating;

// Checks the parameter fit from its parts upwards. A review log becomes per-card runs of graded
// events with whole-day gaps; the loss and its gradient over those runs are compared with a plain
// replay through the scheduler and with finite differences; the box-bounded minimiser is tried
// alone on small functions; and the whole fit then runs on simulated and hand-made logs. Helpers
// build instants as hours from one fixed start, and one soundness check serves both accepted and
// refused fits.
constexpr int64_t HOUR_US = 3600 * US_PER_SECOND;
const int64_t T0 = parse_iso_strict("2024-03-01T10:00:00+00:00").utc_us();

// The product is cut to whole microseconds after the multiplication, so fractions of an hour
// survive: hours(24.01) is 36 seconds past a day, just enough to cross a 24-hour bound. Negative
// values give instants before T0.
DateTime hours(double h) { return DateTime::from_utc_us(T0 + static_cast<int64_t>(h * HOUR_US)); }

constexpr const fsrs::Parameters& OTHER = testing::UNUSUAL_MEMORY;

struct Event {
    int grade;
    int days;
};
// `card` is a position in the sequences, not a card id. Its events lie from starts[card] up to but
// not including starts[card + 1], so `starts` needs one closing entry after the last card.
std::vector<Event> events_of(const ReviewSequences& s, size_t card) {
    std::vector<Event> out;
    for (uint32_t i = s.starts[card]; i < s.starts[card + 1]; ++i) out.push_back({s.grades[i], s.days[i]});
    return out;
}
bool operator==(const Event& a, const Event& b) { return a.grade == b.grade && a.days == b.days; }
std::ostream& operator<<(std::ostream& o, const Event& e) { return o << "{" << e.grade << "," << e.days << "}"; }

// ---- the log as card sequences ----------------------------------------------------------

TEST(ReviewSequences, ReplayTheCardsAsTheEngineDoes) {
    // Gaps are whole days counted from the previous event and never negative. In the same-second
    // case the solve at hour 48 stays first, the review at hour 0 follows with gap 0, and the next
    // review, 48 hours after that one, gets 2 days. In the first case 47 hours count as 1 day.
    struct Case {
        const char* what;
        ReviewLog log;
        std::vector<Event> events;
    } cases[] = {
        {"a second solve more than 24 hours later is a second Hard review",
         {{{1, hours(0), hours(24.01)}}, {{1, hours(24.01 + 47), Rating::Good}}},
         {{2, 0}, {2, 1}, {3, 1}}},
        {"a second solve exactly 24 hours later, or earlier, adds nothing",
         {{{1, hours(0), hours(24)}, {2, hours(0), hours(-72)}}, {}},
         {{2, 0}}},
        {"reviews out of time order are replayed in time order",
         {{}, {{1, hours(100), Rating::Easy}, {1, hours(0), Rating::Good}, {1, hours(50), Rating::Again}}},
         {{3, 0}, {1, 2}, {4, 2}}},
        {"reviews on the same second, and a review before the solve, are same-day reviews",
         {{{1, hours(48), std::nullopt}},
          {{1, hours(48), Rating::Again}, {1, hours(48), Rating::Hard}, {1, hours(0), Rating::Good}}},
         {{2, 0}, {3, 0}, {1, 2}, {2, 0}}},
        {"a card without solve dates starts at its first rating",
         {{}, {{1, hours(0), Rating::Again}, {1, hours(23.9), Rating::Good}}},
         {{1, 0}, {3, 0}}},
        {"of two seedings of one card the first counts",
         {{{1, hours(0), std::nullopt}, {1, hours(0), hours(100)}}, {}},
         {{2, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ReviewSequences s = review_sequences(c.log);
        ASSERT_GE(s.cards(), 1u);
        EXPECT_EQ(s.card_ids[0], 1);
        EXPECT_EQ(events_of(s, 0), c.events);
    }
    // Reviews at one instant keep the log's order; terms count the predicted events.
    const ReviewSequences tie = review_sequences({{},
                                                  {{7, hours(0), Rating::Good},
                                                   {7, hours(30), Rating::Again},
                                                   {7, hours(30), Rating::Easy},
                                                   {3, hours(0), Rating::Hard}}});
    EXPECT_EQ(tie.card_ids, (std::vector<int64_t>{3, 7}));
    EXPECT_EQ(events_of(tie, 1), (std::vector<Event>{{3, 0}, {1, 1}, {4, 0}}));
    // Of the four events only the Again after 30 hours is predicted: a card's first event has no
    // earlier memory to predict from, and a same-day one is left out.
    EXPECT_EQ(tie.terms, 1);
}

// ---- the log loss -----------------------------------------------------------------------------

// Every kind of event: seeded and fresh cards, same-day reviews, lapses on either side
// of the short-term bound, Hard and Easy recalls, difficulty driven to both clamps.
ReviewLog varied_log() {
    ReviewLog log = testing::simulate_review_log(OTHER, 600, 11);
    log.reviews.push_back({9001, hours(0), Rating::Easy});
    // The reviews fall at i² days, so the gaps grow 1, 3, 5 up to 15 days while repeated Easy
    // pushes difficulty down to its lower clamp.
    for (int i = 1; i <= 8; ++i) log.reviews.push_back({9001, hours(i * 24.0 * i), Rating::Easy});
    log.reviews.push_back({9002, hours(0), Rating::Again});
    for (int i = 1; i <= 8; ++i) log.reviews.push_back({9002, hours(i * 30.0), Rating::Again});
    return log;
}

TEST(FsrsLoss, AgreesWithTheEnginesOwnReplay) {
    const ReviewLog log = varied_log();
    const ReviewSequences s = review_sequences(log);
    for (const fsrs::Parameters& w : {fsrs::DEFAULT_PARAMETERS, OTHER}) {
        fsrs::SchedulerConfig config;
        config.parameters = w;
        // Fuzz changes only when a card is due, and this replay takes its times from the
        // sequences, so no random draw is wanted.
        config.enable_fuzzing = false;
        const fsrs::Scheduler scheduler(config);
        double sum = 0;
        int64_t n = 0;
        Calibration expected;
        for (size_t c = 0; c < s.cards(); ++c) {
            // The replay by time, as the sequences say: a day is 24 hours.
            fsrs::Card card = fsrs::new_card(hours(0));
            int64_t at = T0;
            for (const Event& e : events_of(s, c)) {
                at += e.days * US_PER_DAY;
                // A same-day event is put one microsecond after the last so that time still moves
                // forward. `at` then takes over the shifted instant, so a later gap of n days is
                // still exactly n times 24 hours and rounds down to n.
                const DateTime when = DateTime::from_utc_us(e.days == 0 && card.last_review ? at + 1 : at);
                if (card.last_review && e.days >= 1) {
                    // The clamp keeps both logarithms finite: a prediction of 1 followed by a
                    // lapse would otherwise add log(0).
                    const double p =
                        std::clamp(*scheduler.retrievability(card, when), PREDICTION_FLOOR, 1 - PREDICTION_FLOOR);
                    // Again counts as a lapse and scores log(1 − p); Hard, Good and Easy all count
                    // as recall and score log(p).
                    sum -= e.grade > 1 ? std::log(p) : std::log1p(-p);
                    expected.add(p, e.grade > 1);
                    ++n;
                }
                // Must follow the prediction, because the review replaces the stability and last
                // review time that the prediction rests on.
                card = scheduler.review_card(card, static_cast<Rating>(e.grade), when);
                at = when.utc_us();
            }
        }
        Calibration calibration;
        EXPECT_EQ(n, s.terms);
        EXPECT_NEAR(fsrs_log_loss(s, w, nullptr, &calibration), sum / n, 1e-12);
        EXPECT_NEAR(calibration.rmse(), expected.rmse(), 1e-12);
        EXPECT_GT(calibration.rmse(), 0.0);
    }
}

TEST(FsrsLoss, GradientMatchesFiniteDifferences) {
    const ReviewSequences s = review_sequences(varied_log());
    for (const fsrs::Parameters& w : {fsrs::DEFAULT_PARAMETERS, OTHER}) {
        Gradient g{};
        fsrs_log_loss(s, w, &g);
        for (size_t i = 0; i < w.size(); ++i) {
            SCOPED_TRACE("w" + std::to_string(i));
            // The step scales with the parameter but is at least 1e-8, so a zero parameter still
            // moves: a weight of 2 is shifted by 2e-6 each way.
            const double h = 1e-6 * std::max(std::abs(w[i]), 0.01);
            fsrs::Parameters up = w, down = w;
            up[i] += h;
            down[i] -= h;
            const double numeric = (fsrs_log_loss(s, up) - fsrs_log_loss(s, down)) / (2 * h);
            EXPECT_NEAR(g[i], numeric, 1e-5 + 1e-4 * std::abs(numeric));
        }
    }
}

TEST(FsrsLoss, AnEmptyLogScoresZero) {
    Gradient g;
    // Starting from ones shows that an empty log overwrites the gradient with zeros and does not
    // just leave it alone.
    g.fill(1.0);
    EXPECT_EQ(fsrs_log_loss(review_sequences({}), OTHER, &g), 0.0);
    EXPECT_EQ(g, Gradient{});
    EXPECT_EQ(Calibration{}.rmse(), 0.0);
}

// ---- the box-bounded search ---------------------------------------------------------------

TEST(BoxLbfgs, FindsTheMinimumInsideAndOnTheBox) {
    // Rosenbrock's valley: the minimum (1, 1) inside the box.
    auto rosenbrock = [](const std::vector<double>& x, std::vector<double>& g) {
        const double a = 1 - x[0], b = x[1] - x[0] * x[0];
        g[0] = -2 * a - 400 * x[0] * b;
        g[1] = 200 * b;
        return a * a + 100 * b * b;
    };
    BoxLbfgsResult r = minimise_in_box(rosenbrock, {-1.2, 1.0}, {-2, -2}, {2, 2});
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.x[0], 1.0, 1e-4);
    EXPECT_NEAR(r.x[1], 1.0, 1e-4);

    // A bowl centred outside the box: the search ends on the nearest face, inside.
    auto bowl = [](const std::vector<double>& x, std::vector<double>& g) {
        g[0] = 2 * (x[0] - 3);
        g[1] = 2 * (x[1] + 0.5);
        return (x[0] - 3) * (x[0] - 3) + (x[1] + 0.5) * (x[1] + 0.5);
    };
    // The start lies outside the box and the bowl's centre is (3, -0.5), so both coordinates must
    // end exactly on a face, at (1, 0).
    r = minimise_in_box(bowl, {5.0, 5.0}, {0, 0}, {1, 1});
    EXPECT_EQ(r.x[0], 1.0);
    EXPECT_EQ(r.x[1], 0.0);

    // A value that is not finite is never accepted; the hook can end the search.
    int calls = 0;
    // The slope always pulls x down towards the region below 0.5 where the value is NaN, so the
    // search must turn down trial points there.
    auto cliff = [&](const std::vector<double>& x, std::vector<double>& g) {
        ++calls;
        g[0] = 1;
        return x[0] < 0.5 ? std::nan("") : x[0];
    };
    r = minimise_in_box(cliff, {1.0}, {0}, {1});
    EXPECT_GE(r.x[0], 0.5);
    EXPECT_TRUE(std::isfinite(r.value));
    int steps = 0;
    // The hook returns false at its third call, which ends the search after 3 steps without
    // counting as convergence.
    r = minimise_in_box(rosenbrock, {-1.2, 1.0}, {-2, -2}, {2, 2}, {},
                        [&](int, const std::vector<double>&, double) { return ++steps < 3; });
    EXPECT_EQ(r.steps, 3);
    EXPECT_FALSE(r.converged);
}

// ---- the fit -------------------------------------------------------------------------------------

void expect_sound(const FitResult& r, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(fsrs::within_bounds(r.parameters));
    for (double v : {r.log_loss_before, r.log_loss_after, r.rmse_bins_before, r.rmse_bins_after, r.seconds})
        EXPECT_TRUE(std::isfinite(v) && v >= 0) << v;
    // A refused or stopped fit must hand back the defaults and say why; a fit that is kept must
    // have lowered the loss.
    if (!r.fitted) {
        EXPECT_EQ(r.parameters, fsrs::DEFAULT_PARAMETERS);
        EXPECT_FALSE(r.reason.empty());
    } else {
        EXPECT_TRUE(r.reason.empty()) << r.reason;
        EXPECT_LT(r.log_loss_after, r.log_loss_before);
    }
    // Cards scheduled with the result are never due in the past, whatever the grades.
    const CardEngine engine({r.parameters, MAX_DESIRED_RETENTION});
    fsrs::Card card = fsrs::new_card(hours(0));
    DateTime at = hours(0);
    for (int i = 0; i < 40; ++i) {
        card = engine.scheduler().review_card(card, static_cast<Rating>(1 + i % 4), at, [] { return 0.0; });
        ASSERT_GT(card.due.utc_us(), at.utc_us());
        ASSERT_TRUE(std::isfinite(*card.stability));
        at = DateTime::from_utc_us(card.due.utc_us() + (i % 3) * HOUR_US);
    }
}

TEST(FsrsFit, LearnsAMemoryFromItsLog) {
    const ReviewLog log = testing::simulate_review_log(OTHER, 3000, 5);
    std::vector<int> progress;
    std::vector<std::string> labels;
    FitOptions options;
    options.progress = [&](int current, int total, std::string_view label) {
        progress.push_back(current);
        EXPECT_LE(current, total);
        if (labels.empty() || labels.back() != label) labels.emplace_back(label);
    };
    const FitResult r = fsrs_fit(log, options);
    expect_sound(r, "simulated");
    ASSERT_TRUE(r.fitted) << r.reason;
    const ReviewSequences s = review_sequences(log);
    EXPECT_EQ(r.reviews, s.terms);
    EXPECT_EQ(r.cards, static_cast<int64_t>(s.cards()));
    // Better than the defaults and at least as good as the memory the log came from.
    EXPECT_NEAR(r.log_loss_after, fsrs_log_loss(s, r.parameters), 1e-12);
    // The search may beat the memory that produced this log, since that memory is not tuned to
    // these particular reviews; the margin allows for stopping slightly short.
    EXPECT_LT(r.log_loss_after, fsrs_log_loss(s, OTHER) + 1e-3);
    EXPECT_LT(r.rmse_bins_after, r.rmse_bins_before);
    // What it learnt is the memory, not the cards: it predicts another log of the same
    // memory better than the defaults do.
    const ReviewSequences other = review_sequences(testing::simulate_review_log(OTHER, 3000, 6));
    EXPECT_LT(fsrs_log_loss(other, r.parameters), fsrs_log_loss(other, fsrs::DEFAULT_PARAMETERS) - 0.002);
    // Progress only grows and ends at its total; the same log gives the same fit.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(labels.front(), "Reading your reviews");
    EXPECT_EQ(labels.back(), "Done");
    // Runs without a progress callback, so it also shows that reporting does not influence the
    // result.
    EXPECT_EQ(fsrs_fit(log).parameters, r.parameters);
}

TEST(FsrsFit, BadLogsEndInBoundsOrWithTheDefaults) {
    auto one_card = [] {
        ReviewLog log;
        for (int i = 0; i < 600; ++i) log.reviews.push_back({1, hours(i * 30.0), i % 5 ? Rating::Good : Rating::Again});
        return log;
    };
    // The gaps widen from 40 hours to 840, each giving a predicted event, and every outcome is the
    // same, so the data alone would push the parameters to extremes; the bounds have to stop them.
    auto all_of = [](Rating rating) {
        ReviewLog log;
        for (int c = 0; c < 60; ++c)
            for (int i = 0; i < 12; ++i) log.reviews.push_back({c, hours(c + i * i * 40.0), rating});
        return log;
    };
    auto shuffled = [] {
        ReviewLog log = testing::simulate_review_log(OTHER, 1500, 3);
        std::reverse(log.reviews.begin(), log.reviews.end());
        for (size_t i = 0; i < log.reviews.size(); i += 7) log.reviews[i].at = hours(-1e5);
        return log;
    };
    // With no gap of a day there is no predicted event, and so nothing to fit.
    auto same_second = [] {
        ReviewLog log = testing::simulate_review_log(OTHER, 1500, 4);
        for (auto& r : log.reviews) r.at = hours(0);
        for (auto& s : log.seedings) s.first_success_at = hours(0), s.last_success_at = hours(0);
        return log;
    };
    // Half of each integer limit is used so that the distance between the two ends, nearly 107
    // million days, still fits in 64 bits of microseconds.
    auto far_apart = [] {
        ReviewLog log;
        for (int c = 0; c < 40; ++c) {
            log.reviews.push_back({c, DateTime::from_utc_us(INT64_MIN / 2), Rating::Good});
            for (int i = 0; i < 12; ++i)
                log.reviews.push_back(
                    {c, DateTime::from_utc_us(INT64_MAX / 2 - (12 - i) * US_PER_DAY), Rating(1 + (c + i) % 4)});
        }
        return log;
    };
    struct Case {
        const char* what;
        ReviewLog log;
        std::optional<bool> fitted;  // nullopt: either, as long as it is sound
    } cases[] = {
        {"nothing", {}, false},
        {"one card", one_card(), false},
        {"all Again", all_of(Rating::Again), true},
        {"all Easy", all_of(Rating::Easy), true},
        {"out of time order", shuffled(), std::nullopt},
        {"all on the same second", same_second(), false},
        {"instants at the ends of the range", far_apart(), std::nullopt},
    };
    for (const auto& c : cases) {
        const FitResult r = fsrs_fit(c.log);
        expect_sound(r, c.what);
        if (c.fitted) {
            EXPECT_EQ(r.fitted, *c.fitted) << c.what << ": " << r.reason;
        }
    }
}

TEST(FsrsFit, TooFewReviewsSaysHowManyMoreAreNeeded) {
    const ReviewLog log = testing::simulate_review_log(OTHER, 150, 8);
    const FitResult r = fsrs_fit(log);
    ASSERT_FALSE(r.fitted);
    ASSERT_LT(r.reviews, MIN_FIT_REVIEWS);
    EXPECT_EQ(r.reviews_needed, MIN_FIT_REVIEWS - r.reviews);
    EXPECT_NE(r.reason.find(std::to_string(r.reviews_needed) + " more"), std::string::npos) << r.reason;
    EXPECT_GT(r.log_loss_before, 0.0);
    EXPECT_EQ(r.log_loss_after, r.log_loss_before);
}

TEST(FsrsFit, StopsWhenAsked) {
    const ReviewLog log = testing::simulate_review_log(OTHER, 2000, 9);
    std::atomic<bool> stop{false};
    FitOptions options;
    options.stop = &stop;
    options.progress = [&](int, int, std::string_view label) {
        // Raised from inside the callback, at the first report of the fitting stage, so the stop
        // lands mid-fit without a second thread or any timing.
        if (label == "Fitting parameters") stop = true;
    };
    const FitResult r = fsrs_fit(log, options);
    expect_sound(r, "stopped");
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.fitted);
}

TEST(FsrsFit, AMillionReviews) {
    ReviewLog log;
    log.reviews.reserve(1'000'000);
    uint64_t x = 88172645463325252ULL;
    for (int64_t i = 0; i < 1'000'000; ++i) {
        // A fixed xorshift sequence, so each run builds the same log. The state must not be zero,
        // as zero would stay zero; the top two bits give 0 to 3, hence ratings 1 to 4.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const int64_t card = i / 40;
        // Forty reviews per card at 20·k² hours: the first gap of 20 hours is a same-day review,
        // the next of 60 hours counts as 2 days.
        log.reviews.push_back({card, hours((i % 40) * (i % 40) * 20.0 + card), Rating(1 + (x >> 62))});
    }
    FitOptions options;
    options.max_steps = 1;
    const FitResult r = fsrs_fit(log, options);
    expect_sound(r, "a million");
    EXPECT_EQ(r.cards, 25'000);
}

}  // namespace
}  // namespace drillwise::scheduler
