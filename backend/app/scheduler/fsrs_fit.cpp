#include "app/scheduler/fsrs_fit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "app/scheduler/box_lbfgs.h"
#include "app/scheduler/fsrs_loss.h"
#include "app/scheduler/review_sequences.h"

namespace drillwise::scheduler {

namespace {

using fsrs::DEFAULT_PARAMETERS;
using fsrs::PARAMETER_BOUNDS;
using fsrs::Parameters;

constexpr size_t W = 21;

// The search runs on the logarithms of the initial stabilities (their effect is by
// ratio, over five orders of magnitude) and on the other parameters divided by the width
// of their range, so that a unit step means as much for each: without that scaling the
// quasi-Newton search needs several times as many steps.
bool _by_log(size_t i) { return i < 4; }

double _scale(size_t i) { return _by_log(i) ? 1.0 : PARAMETER_BOUNDS[i].upper - PARAMETER_BOUNDS[i].lower; }

std::vector<double> _to_search(const Parameters& w) {
    std::vector<double> x(W);
    for (size_t i = 0; i < W; ++i) x[i] = _by_log(i) ? std::log(w[i]) : w[i] / _scale(i);
    return x;
}

Parameters _from_search(const std::vector<double>& x) {
    Parameters w{};
    for (size_t i = 0; i < W; ++i) w[i] = _by_log(i) ? std::exp(x[i]) : x[i] * _scale(i);
    // exp(log(bound)) can land a last bit outside the bound.
    return fsrs::clamp_to_bounds(w);
}

// ---- the initial stabilities ----------------------------------------------------------------

// Recalls and reviews of a first grade's cards at their second event, by days elapsed.
using Outcomes = std::map<int32_t, std::pair<double, double>>;

// −log likelihood of `outcomes` under stability e^s, plus a pull towards the default
// that matters only when a grade has few cards.
double _initial_cost(const Outcomes& outcomes, double s, double default_s, double factor, double decay) {
    constexpr double PULL = 1.0;
    const double stability = std::exp(s);
    double cost = PULL * (s - default_s) * (s - default_s);
    for (const auto& [t, counts] : outcomes) {
        const double r =
            std::clamp(std::pow(1.0 + factor * t / stability, decay), PREDICTION_FLOOR, 1.0 - PREDICTION_FLOOR);
        cost -= counts.first * std::log(r) + (counts.second - counts.first) * std::log1p(-r);
    }
    return cost;
}

// w0..w3 from the second events of `cards`, the other parameters as in `w`.
Parameters _initial_stabilities(const ReviewSequences& cards, Parameters w) {
    std::array<Outcomes, 4> by_grade;
    std::array<double, 4> counts{};
    for (size_t c = 0; c < cards.cards(); ++c) {
        const uint32_t first = cards.starts[c];
        if (cards.starts[c + 1] - first < 2 || cards.days[first + 1] < 1) continue;
        const int g = cards.grades[first] - 1;
        auto& cell = by_grade[g][cards.days[first + 1]];
        cell.first += cards.grades[first + 1] > 1 ? 1.0 : 0.0;
        cell.second += 1.0;
        counts[g] += 1.0;
    }
    const double decay = -w[20];
    const double factor = std::pow(0.9, 1.0 / decay) - 1.0;
    const double lo = std::log(PARAMETER_BOUNDS[0].lower), hi = std::log(PARAMETER_BOUNDS[0].upper);
    double shift_sum = 0, shift_weight = 0;
    for (size_t g = 0; g < 4; ++g) {
        if (counts[g] == 0) continue;
        const double default_s = std::log(DEFAULT_PARAMETERS[g]);
        auto cost = [&](double s) { return _initial_cost(by_grade[g], s, default_s, factor, decay); };
        // A coarse scan finds the basin, a golden-section search the minimum in it.
        constexpr double STEP = 0.1;
        double best = lo, best_cost = cost(lo);
        for (double s = lo + STEP; s <= hi; s += STEP)
            if (double c = cost(s); c < best_cost) best = s, best_cost = c;
        double a = std::max(lo, best - STEP), b = std::min(hi, best + STEP);
        const double golden = (std::sqrt(5.0) - 1) / 2;
        for (int i = 0; i < 40; ++i) {
            const double m1 = b - golden * (b - a), m2 = a + golden * (b - a);
            if (cost(m1) < cost(m2))
                b = m2;
            else
                a = m1;
        }
        const double s = (a + b) / 2;
        w[g] = std::exp(s);
        shift_sum += counts[g] * (s - default_s);
        shift_weight += counts[g];
    }
    // A grade nobody gave first moves with the others.
    const double shift = shift_weight > 0 ? shift_sum / shift_weight : 0.0;
    for (size_t g = 0; g < 4; ++g)
        if (counts[g] == 0) w[g] = DEFAULT_PARAMETERS[g] * std::exp(shift);
    return fsrs::clamp_to_bounds(w);
}

// ---- the search ------------------------------------------------------------------------------

uint64_t _mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

class Search {
  public:
    Search(const FitOptions& options, int total) : options_(options), total_(total) {}

    void report(int current, std::string_view label) {
        current_ = std::max(current_, std::min(current, total_));
        if (options_.progress) options_.progress(current_, total_, label);
    }

    Objective objective(const ReviewSequences& cards) const {
        return [this, &cards](const std::vector<double>& x, std::vector<double>& gradient) {
            const Parameters w = _from_search(x);
            Gradient g{};
            const double value = fsrs_log_loss(cards, w, &g, nullptr, options_.stop);
            for (size_t i = 0; i < W; ++i) gradient[i] = g[i] * (_by_log(i) ? w[i] : _scale(i));
            return value;
        };
    }

    BoxLbfgsResult run(const ReviewSequences& cards, const Parameters& start, int max_steps, const StepHook& hook) {
        std::vector<double> lower(W), upper(W);
        for (size_t i = 0; i < W; ++i) {
            const auto& b = PARAMETER_BOUNDS[i];
            lower[i] = _by_log(i) ? std::log(b.lower) : b.lower / _scale(i);
            upper[i] = _by_log(i) ? std::log(b.upper) : b.upper / _scale(i);
        }
        BoxLbfgsOptions o;
        o.max_steps = max_steps;
        return minimise_in_box(objective(cards), _to_search(start), lower, upper, o, hook);
    }

    const std::atomic<bool>* stop() const { return options_.stop; }

  private:
    const FitOptions& options_;
    int total_;
    int current_ = 0;
};

// Steps without a better held-out score before the first search stops.
constexpr int PATIENCE = 5;
// Steps the searches make together at least, when the held-out score turns early: a
// small held-out share is noisy, and a fit that stopped after a step or two would keep
// most of what the defaults get wrong.
constexpr int MIN_STEPS = 15;
// Steps on all cards at least, to take in the held-out ones.
constexpr int MIN_FINAL_STEPS = 5;

Parameters _fit(const ReviewSequences& all, const FitOptions& options, Search& search, int max_steps) {
    // Cards go to the held-out share by a hash of their id, so a log always splits alike.
    const auto threshold = static_cast<uint64_t>(std::clamp(options.holdout_share, 0.0, 0.5) * 1e6);
    auto held = [&](size_t c) { return _mix(static_cast<uint64_t>(all.card_ids[c])) % 1'000'000 < threshold; };
    ReviewSequences train = select_cards(all, [&](size_t c) { return !held(c); });
    ReviewSequences holdout = select_cards(all, held);
    const bool early_stop = train.terms > 0 && holdout.terms > 0;

    search.report(1, "Estimating first-review stabilities");
    const Parameters start = _initial_stabilities(early_stop ? train : all, DEFAULT_PARAMETERS);
    auto fitting = [&](int step, const std::vector<double>&, double) {
        search.report(2 + step, "Fitting parameters");
        return true;
    };
    if (!early_stop) return _from_search(search.run(all, start, max_steps, fitting).x);

    double best = fsrs_log_loss(holdout, start, nullptr, nullptr, search.stop());
    std::vector<double> best_x = _to_search(start);
    int best_step = 0;
    search.run(train, start, max_steps, [&](int step, const std::vector<double>& x, double value) {
        fitting(step, x, value);
        const double score = fsrs_log_loss(holdout, _from_search(x), nullptr, nullptr, search.stop());
        if (score < best) {
            best = score;
            best_x = x;
            best_step = step;
        }
        return step - best_step < PATIENCE;
    });
    train = {};
    holdout = {};
    const int final_steps = std::min(std::max(MIN_STEPS - best_step, MIN_FINAL_STEPS), max_steps);
    return _from_search(search
                            .run(all, _from_search(best_x), final_steps,
                                 [&](int step, const std::vector<double>&, double) {
                                     search.report(2 + max_steps + step, "Refining on all reviews");
                                     return true;
                                 })
                            .x);
}

// The defaults, scored, with `reason`.
FitResult _keep_defaults(FitResult result, std::string reason) {
    result.fitted = false;
    result.reason = std::move(reason);
    result.parameters = DEFAULT_PARAMETERS;
    result.log_loss_after = result.log_loss_before;
    result.rmse_bins_after = result.rmse_bins_before;
    return result;
}

}  // namespace

FitResult fsrs_fit(const ReviewLog& log, const FitOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    const int max_steps = std::max(1, options.max_steps);
    // Reading, the initial stabilities, both searches at their longest, the comparison.
    const int total = max_steps + MIN_STEPS + 3;
    Search search(options, total);
    FitResult result;
    auto finish = [&](FitResult r) {
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        search.report(total, r.stopped ? "Stopped" : "Done");
        return r;
    };
    try {
        search.report(0, "Reading your reviews");
        const ReviewSequences all = review_sequences(log);
        result.reviews = all.terms;
        for (size_t c = 0; c < all.cards(); ++c)
            for (uint32_t i = all.starts[c] + 1; i < all.starts[c + 1]; ++i)
                if (all.days[i] >= 1) {
                    ++result.cards;
                    break;
                }
        Calibration before;
        result.log_loss_before = fsrs_log_loss(all, DEFAULT_PARAMETERS, nullptr, &before, options.stop);
        result.rmse_bins_before = before.rmse();
        if (result.reviews < MIN_FIT_REVIEWS) {
            result.reviews_needed = MIN_FIT_REVIEWS - result.reviews;
            return finish(_keep_defaults(result, "A fit needs " + std::to_string(MIN_FIT_REVIEWS) +
                                                     " reviews a day or more apart; " +
                                                     std::to_string(result.reviews_needed) + " more are needed."));
        }
        if (result.cards < MIN_FIT_CARDS)
            return finish(_keep_defaults(result, "A fit needs reviews of at least " + std::to_string(MIN_FIT_CARDS) +
                                                     " problems; these are of " + std::to_string(result.cards) + "."));

        const Parameters fitted = _fit(all, options, search, max_steps);
        search.report(total - 1, "Comparing with the defaults");
        Calibration after;
        const double loss = fsrs_log_loss(all, fitted, nullptr, &after, options.stop);
        if (!fsrs::within_bounds(fitted) || !std::isfinite(loss) || !(loss < result.log_loss_before))
            return finish(_keep_defaults(result,
                                         "The fitted parameters predict these reviews no better than the "
                                         "defaults."));
        result.fitted = true;
        result.parameters = fitted;
        result.log_loss_after = loss;
        result.rmse_bins_after = after.rmse();
        return finish(result);
    } catch (const FitStopped&) {
        result.stopped = true;
        return finish(_keep_defaults(result, "Stopped before the fit finished."));
    }
}

}  // namespace drillwise::scheduler
