#include "app/scheduler/retention_cost.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace drillwise::scheduler {

namespace {

using fsrs::Rating;

constexpr double US_PER_DAY = 86400.0 * 1e6;
constexpr int RETENTION_STEPS = 21;  // 0.75 to 0.95 by 0.01

// One probability-weighted future of a card, in days from now.
struct Branch {
    double share = 1;
    bool reviewed = false;  // false: never reviewed; S and D are unset
    double stability = 0;
    double difficulty = 0;
    double last = 0;  // time of the last review
    double due = 0;
};

struct Totals {
    double reviews = 0;
    double minutes = 0;
    double remembered = 0;
};

class Simulation {
  public:
    Simulation(const fsrs::Scheduler& s, int horizon)
        : s_(s), horizon_(horizon), interval_multiplier_(std::pow(s.config().desired_retention, 1 / s.decay()) - 1) {}

    // Time runs continuously here: the engine's whole days and its fuzz spread each
    // review over a few days around this, and the expectation over that spread is close
    // to the unrounded value (rounding would add steps that are no part of the cost).
    double recall(double elapsed_days, double stability) const {
        return std::pow(1 + s_.factor() * std::max(0.0, elapsed_days) / stability, s_.decay());
    }
    double interval(double stability) const {
        return std::clamp(stability / s_.factor() * interval_multiplier_, 1.0, double(s_.config().maximum_interval));
    }

    // The card after a review at `t` rated `rating`, due at its next interval.
    Branch reviewed(const Branch& b, double t, Rating rating) const {
        Branch n = b;
        const double elapsed = t - b.last;
        if (!b.reviewed) {
            n.stability = s_.initial_stability(rating);
            n.difficulty = s_.initial_difficulty(rating);
        } else {
            n.stability = elapsed < 1 ? s_.short_term_stability(b.stability, rating)
                                      : s_.next_stability(b.difficulty, b.stability, recall(elapsed, b.stability), rating);
            n.difficulty = s_.next_difficulty(b.difficulty, rating);
        }
        n.reviewed = true;
        n.last = t;
        n.due = t + interval(n.stability);
        return n;
    }

    void run(Branch first, Totals& totals) const {
        std::vector<Branch> open = {first};
        int branches = 1;
        while (!open.empty()) {
            Branch b = open.back();
            open.pop_back();
            while (b.due < horizon_) {
                const double t = std::max(0.0, b.due);
                const double p = b.reviewed ? recall(t - b.last, b.stability) : 1.0;
                const double lost = b.share * (1 - p);
                totals.reviews += b.share;
                totals.minutes += b.share * p * RECALLED_REVIEW_MINUTES + lost * FORGOTTEN_REVIEW_MINUTES;
                if (lost > 0) {
                    // Forgotten: Again now, relearned with Good the next day.
                    Branch again = reviewed(b, t, Rating::Again);
                    again.share = lost;
                    if (t + 1 < horizon_) {
                        totals.reviews += lost;
                        again = reviewed(again, t + 1, Rating::Good);
                    } else {
                        again.due = horizon_;
                    }
                    if (lost >= MIN_BRANCH_SHARE && branches < MAX_BRANCHES) {
                        open.push_back(again);
                        ++branches;
                        b.share -= lost;
                    }
                }
                const double share = b.share;
                b = reviewed(b, t, Rating::Good);
                b.share = share;
            }
            if (b.reviewed) totals.remembered += b.share * recall(horizon_ - 1 - b.last, b.stability);
        }
    }

  private:
    const fsrs::Scheduler& s_;
    double horizon_;
    double interval_multiplier_;  // r^(1/DECAY) - 1
};

// Pool-adjacent-violators: the closest non-decreasing sequence to `v` (least squares).
// What is left of the simulation's discreteness (a review falling just inside or outside
// the horizon, a branch followed or folded) can make a higher retention look a hair
// cheaper or a hair less remembered; neither is real.
void _non_decreasing(std::vector<double>& v) {
    std::vector<std::pair<double, int>> blocks;  // mean, size
    for (double x : v) {
        blocks.push_back({x, 1});
        while (blocks.size() > 1 && blocks[blocks.size() - 2].first > blocks.back().first) {
            auto [m2, n2] = blocks.back();
            blocks.pop_back();
            auto& [m1, n1] = blocks.back();
            m1 = (m1 * n1 + m2 * n2) / (n1 + n2);
            n1 += n2;
        }
    }
    size_t i = 0;
    for (const auto& [m, n] : blocks)
        for (int k = 0; k < n; ++k) v[i++] = m;
}

Branch _branch(const fsrs::Card& card, const DateTime& now) {
    Branch b;
    const double now_us = double(now.utc_us());
    b.due = std::max(0.0, (double(card.due.utc_us()) - now_us) / US_PER_DAY);
    if (card.stability && card.difficulty && card.last_review) {
        b.reviewed = true;
        b.stability = *card.stability;
        b.difficulty = *card.difficulty;
        b.last = (double(card.last_review->utc_us()) - now_us) / US_PER_DAY;
    }
    return b;
}

}  // namespace

RetentionCost simulate_retention_cost(const std::vector<fsrs::Card>& cards, const fsrs::Parameters& parameters,
                                      const DateTime& now, int horizon_days, int64_t max_reviews_per_day) {
    RetentionCost cost;
    cost.horizon_days = std::clamp(horizon_days, 1, MAX_HORIZON_DAYS);
    cost.cards = int64_t(cards.size());
    const size_t n = cards.size();
    const size_t m = std::min(n, size_t(MAX_SIMULATED_CARDS));
    cost.simulated_cards = int64_t(m);
    std::vector<Branch> starts;
    starts.reserve(m);
    for (size_t i = 0; i < m; ++i) starts.push_back(_branch(cards[i * n / m], now));
    const double scale = m ? double(n) / double(m) : 0;

    const fsrs::Parameters w = fsrs::clamp_to_bounds(parameters);
    for (int step = 0; step < RETENTION_STEPS; ++step) {
        fsrs::SchedulerConfig config;
        config.parameters = w;
        config.desired_retention = (75 + step) / 100.0;
        config.learning_steps = {std::chrono::hours(24)};
        config.relearning_steps = {std::chrono::hours(24)};
        config.enable_fuzzing = false;
        const fsrs::Scheduler scheduler(config);
        const Simulation simulation(scheduler, cost.horizon_days);
        Totals totals;
        for (const Branch& start : starts) simulation.run(start, totals);
        RetentionPoint point;
        point.retention = config.desired_retention;
        point.reviews_per_day = totals.reviews * scale / cost.horizon_days;
        point.minutes = totals.minutes * scale;
        point.remembered = totals.remembered * scale;
        point.recall_at_end = n ? point.remembered / double(n) : 0;
        cost.points.push_back(point);
    }

    std::vector<double> reviews, minutes, recall;
    for (const auto& p : cost.points) {
        reviews.push_back(p.reviews_per_day);
        minutes.push_back(p.minutes);
        recall.push_back(p.recall_at_end);
    }
    _non_decreasing(reviews);
    _non_decreasing(minutes);
    _non_decreasing(recall);
    for (size_t i = 0; i < cost.points.size(); ++i) {
        RetentionPoint& p = cost.points[i];
        p.reviews_per_day = reviews[i];
        p.minutes = minutes[i];
        p.recall_at_end = recall[i];
        p.remembered = recall[i] * double(n);
    }

    for (size_t i = 0; i < cost.points.size(); ++i) {
        const RetentionPoint& p = cost.points[i];
        if (p.minutes > 0 && (!cost.most_efficient ||
                              p.remembered_per_minute() > cost.points[*cost.most_efficient].remembered_per_minute()))
            cost.most_efficient = i;
        if (max_reviews_per_day < 0 || p.reviews_per_day <= double(max_reviews_per_day)) cost.affordable = i;
    }
    return cost;
}

}  // namespace drillwise::scheduler
