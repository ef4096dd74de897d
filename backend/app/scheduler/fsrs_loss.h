// How well FSRS parameters predict a review log: the binary cross-entropy (log loss) of
// the recall probability FSRS-6 predicts at each review against whether the card was
// recalled (any grade but Again), with its exact gradient, and the binned calibration
// error RMSE(bins). The fit minimises the one and reports both.
//
// The formulas are the card engine's (fsrs.md): each card is replayed from its first
// event, stability and difficulty carried forward, and at every event a whole day or
// more after the one before the predicted recall is R(t, S) with S the stability before
// it. The gradient is carried forward alongside (forward-mode differentiation with a
// fixed array of the 21 partials), so one pass gives the loss and all partials; a clamp
// that holds (difficulty at 1 or 10, a stability at its floor, a short-term gain held at
// 1) passes no gradient, as its one-sided derivative says.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "app/scheduler/fsrs.h"
#include "app/scheduler/review_sequences.h"

namespace drillwise::scheduler {

// Predictions are kept within [PREDICTION_FLOOR, 1 − PREDICTION_FLOOR] before their
// logarithm is taken, so one confident miss costs a bounded amount.
inline constexpr double PREDICTION_FLOOR = 1e-6;

using Gradient = std::array<double, 21>;

// Predictions against outcomes in BINS equal-width bins of the predicted recall.
struct Calibration {
    static constexpr int BINS = 20;
    std::array<double, BINS> predicted{};  // sum of predictions per bin
    std::array<double, BINS> recalled{};   // number recalled per bin
    std::array<double, BINS> count{};      // predictions per bin

    void add(double prediction, bool was_recalled);
    // RMSE(bins): the square root of the count-weighted mean, over the bins, of the
    // squared difference between mean prediction and observed recall rate. 0 when empty.
    double rmse() const;
};

// Raised from inside a pass when its stop flag is set.
struct FitStopped : std::runtime_error {
    FitStopped() : std::runtime_error("stopped") {}
};

// The mean log loss of `parameters` over the terms of `sequences` (0 when it has none).
// With `gradient`, writes the gradient of that mean with respect to the 21 parameters;
// with `calibration`, adds every prediction to it. `parameters` must lie within
// fsrs::PARAMETER_BOUNDS; the result is then finite. When `stop` is given and becomes
// true, raises FitStopped within a few hundred cards.
double fsrs_log_loss(const ReviewSequences& sequences, const fsrs::Parameters& parameters, Gradient* gradient = nullptr,
                     Calibration* calibration = nullptr, const std::atomic<bool>* stop = nullptr);

}  // namespace drillwise::scheduler
