// Fits the 21 FSRS-6 parameters to a user's own review log, so that a memory unlike the
// average user's is scheduled neither too early nor too late. No machine-learning library:
// the objective is fsrs_loss.h's log loss with its exact gradient, minimised by
// box_lbfgs.h inside fsrs::PARAMETER_BOUNDS.
//
// The fit, in order:
//  1. The log becomes card sequences as the engine replays them (review_sequences.h); a
//     log with fewer than MIN_FIT_REVIEWS predicted reviews, or fewer than
//     MIN_FIT_CARDS cards with one, keeps the defaults and says what is missing.
//  2. A share of the cards (chosen by a hash of the card id, so the same log always
//     splits alike) is held out.
//  3. The initial stabilities w0..w3 are estimated first, each from the outcomes of the
//     second event of the cards whose first event had that grade: the stability whose
//     forgetting curve best explains those recalls after those delays. A grade without
//     such cards takes its default scaled like the grades that have them.
//  4. All 21 parameters are fitted on the other cards, from there; after each step the
//     held-out cards are scored, and the search stops once they have not improved for
//     a few steps (the parameters have begun to learn the cards instead of the memory).
//  5. From the point the held-out cards liked best, the search takes them in too: a few
//     more steps on all cards (more when the held-out score turned within the first
//     few steps, where a small share is mostly noise).
//  6. The result is scored on the whole log beside the defaults; parameters that do not
//     predict it better are not offered.
//
// One fit runs on one thread and holds only the log's sequences besides its input: a few
// bytes a review, and 24 more while it sorts the log (27 MB above its input for a million
// reviews). Deterministic: the same log gives the same parameters on one machine (the
// vector exponentials of platform/vector_math.h can differ in a last bit between
// processors).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/scheduler/fsrs.h"
#include "app/scheduler/review_log.h"

namespace drillwise::scheduler {

// Fewer predicted reviews than this (reviews a whole day or more after a card's event
// before) carry too little about one memory to move 21 parameters.
inline constexpr int64_t MIN_FIT_REVIEWS = 400;
// Fewer cards than this cannot tell the memory from the cards.
inline constexpr int64_t MIN_FIT_CARDS = 20;

// Called as the fit goes: `current` of `total` steps done, and what it is doing ("Fitting
// parameters"). `current` only grows and reaches `total` when the fit ends; a search that
// converges early jumps ahead.
using FitProgress = std::function<void(int current, int total, std::string_view label)>;

struct FitOptions {
    FitProgress progress;                     // may be empty
    const std::atomic<bool>* stop = nullptr;  // when it becomes true, the fit ends soon, stopped
    int max_steps = 200;                      // quasi-Newton steps per search at most
    double holdout_share = 0.15;              // of the cards, held out to stop early
};

struct FitResult {
    // True when `parameters` are fitted; false when they are the defaults, `reason`
    // saying why.
    bool fitted = false;
    std::string reason;
    bool stopped = false;        // the stop flag ended the fit (then not fitted)
    int64_t reviews_needed = 0;  // more predicted reviews needed, when too few were the reason
    fsrs::Parameters parameters = fsrs::DEFAULT_PARAMETERS;
    // Log loss and RMSE(bins) on the whole log, with the defaults and with `parameters`
    // (equal when not fitted; 0 when the log has no predicted review).
    double log_loss_before = 0, log_loss_after = 0;
    double rmse_bins_before = 0, rmse_bins_after = 0;
    int64_t reviews = 0;  // predicted reviews in the log (the solve after a card's first counts)
    int64_t cards = 0;    // cards with at least one
    double seconds = 0;   // wall time of the fit
};

// Fits the parameters to `log`. Never raises for the log's content: a log that cannot be
// fitted (too small, all one grade, times out of order or equal) gives parameters inside
// fsrs::PARAMETER_BOUNDS or the defaults with a reason, and every number of the result
// is finite. Raises std::bad_alloc when memory runs out.
FitResult fsrs_fit(const ReviewLog& log, const FitOptions& options = {});

}  // namespace drillwise::scheduler
