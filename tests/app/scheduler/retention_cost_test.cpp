// What a desired retention costs: the simulation of the user's cards. Higher retention
// must cost more reviews and buy more recall, the same cards must give the same figures,
// and the marks (most efficient, affordable) must follow the figures and the limit.
#include "app/scheduler/retention_cost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "app/scheduler/fsrs_engine.h"
#include "support/simulated_review_log.h"
#include "support/test_env.h"

namespace drillwise::scheduler {
namespace {

using drillwise::testing::iso;

// A varied deck: cards last reviewed over the past months with stabilities from a day
// to half a year, some overdue, some fresh.
std::vector<fsrs::Card> _deck(int n, uint32_t seed = 1) {
    std::vector<fsrs::Card> cards;
    const DateTime now = iso("2026-03-01T09:00:00+00:00");
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < n; ++i) {
        fsrs::Card c;
        if (pick(0, 9) == 9) {
            c = fsrs::new_card(now);
        } else {
            c.state = fsrs::State::Review;
            c.step = std::nullopt;
            c.stability = double(pick(1, 180));
            c.difficulty = double(pick(1, 10));
            c.last_review = DateTime::from_utc_us(now.utc_us() - int64_t(pick(1, 60)) * 86400LL * 1000000);
            c.due = DateTime::from_utc_us(c.last_review->utc_us() + int64_t(*c.stability) * 86400LL * 1000000);
        }
        cards.push_back(c);
    }
    return cards;
}

TEST(RetentionCost, HigherRetentionCostsMoreReviewsAndBuysMoreRecall) {
    const DateTime now = iso("2026-03-01T09:00:00+00:00");
    for (const auto& parameters : {fsrs::DEFAULT_PARAMETERS, drillwise::testing::UNUSUAL_MEMORY}) {
        for (int horizon : {14, 60, 365}) {
            const RetentionCost cost = simulate_retention_cost(_deck(200), parameters, now, horizon, 20);
            ASSERT_EQ(cost.points.size(), 21u);
            EXPECT_DOUBLE_EQ(cost.points.front().retention, 0.75);
            EXPECT_DOUBLE_EQ(cost.points.back().retention, 0.95);
            for (size_t i = 1; i < cost.points.size(); ++i) {
                EXPECT_GE(cost.points[i].reviews_per_day, cost.points[i - 1].reviews_per_day)
                    << "horizon " << horizon << ", retention " << cost.points[i].retention;
                // Recall on one given day wobbles a little with where the whole-day
                // intervals happen to end; the trend must still rise.
                EXPECT_GE(cost.points[i].recall_at_end, cost.points[i - 1].recall_at_end - 0.015)
                    << "horizon " << horizon << ", retention " << cost.points[i].retention;
            }
            EXPECT_GT(cost.points.back().reviews_per_day, cost.points.front().reviews_per_day);
            EXPECT_GT(cost.points.back().recall_at_end, cost.points.front().recall_at_end);
            for (const auto& p : cost.points) {
                EXPECT_GT(p.recall_at_end, 0.5);
                EXPECT_LE(p.recall_at_end, 1.0);
            }
        }
    }
}

TEST(RetentionCost, SameCardsSameFiguresAndBoundedWork) {
    const DateTime now = iso("2026-03-01T09:00:00+00:00");
    const auto deck = _deck(2000);
    const RetentionCost a = simulate_retention_cost(deck, fsrs::DEFAULT_PARAMETERS, now, 90, 10);
    const RetentionCost b = simulate_retention_cost(deck, fsrs::DEFAULT_PARAMETERS, now, 90, 10);
    ASSERT_EQ(a.points.size(), b.points.size());
    for (size_t i = 0; i < a.points.size(); ++i) {
        EXPECT_EQ(a.points[i].reviews_per_day, b.points[i].reviews_per_day);
        EXPECT_EQ(a.points[i].recall_at_end, b.points[i].recall_at_end);
    }
    EXPECT_EQ(a.cards, 2000);
    EXPECT_EQ(a.simulated_cards, MAX_SIMULATED_CARDS);
    // The sample stands for the whole deck: about five times the figures of 400 other
    // cards drawn alike.
    const RetentionCost small = simulate_retention_cost(_deck(400, 2), fsrs::DEFAULT_PARAMETERS, now, 90, 10);
    EXPECT_NEAR(a.points[15].reviews_per_day / small.points[15].reviews_per_day, 5.0, 0.5);
    // A horizon past the bound is cut to it.
    EXPECT_EQ(simulate_retention_cost(deck, fsrs::DEFAULT_PARAMETERS, now, 5000, 10).horizon_days, MAX_HORIZON_DAYS);
}

TEST(RetentionCost, MarksFollowTheFiguresAndTheLimit) {
    const DateTime now = iso("2026-03-01T09:00:00+00:00");
    const auto deck = _deck(300);
    const RetentionCost unlimited = simulate_retention_cost(deck, fsrs::DEFAULT_PARAMETERS, now, 60, -1);
    ASSERT_TRUE(unlimited.affordable);
    EXPECT_EQ(*unlimited.affordable, unlimited.points.size() - 1);
    ASSERT_TRUE(unlimited.most_efficient);
    for (const auto& p : unlimited.points)
        EXPECT_LE(p.remembered_per_minute(), unlimited.points[*unlimited.most_efficient].remembered_per_minute());

    // A limit between the figures of 80% and 90% affords the highest retention under it.
    const double limit = unlimited.points[10].reviews_per_day;  // 85%
    const RetentionCost limited =
        simulate_retention_cost(deck, fsrs::DEFAULT_PARAMETERS, now, 60, int64_t(std::floor(limit)));
    ASSERT_TRUE(limited.affordable);
    EXPECT_LE(limited.points[*limited.affordable].reviews_per_day, std::floor(limit));
    if (*limited.affordable + 1 < limited.points.size()) {
        EXPECT_GT(limited.points[*limited.affordable + 1].reviews_per_day, std::floor(limit));
    }

    // No review at all fits a limit of zero; an empty deck has no efficiency.
    EXPECT_FALSE(simulate_retention_cost(deck, fsrs::DEFAULT_PARAMETERS, now, 60, 0).affordable);
    const RetentionCost empty = simulate_retention_cost({}, fsrs::DEFAULT_PARAMETERS, now, 60, 8);
    EXPECT_EQ(empty.cards, 0);
    EXPECT_FALSE(empty.most_efficient);
    for (const auto& p : empty.points) EXPECT_EQ(p.reviews_per_day, 0);
}

}  // namespace
}  // namespace drillwise::scheduler
