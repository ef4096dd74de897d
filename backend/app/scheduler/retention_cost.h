// What a desired retention costs: the user's cards simulated forward with their FSRS
// parameters at each retention from 0.75 to 0.95, giving the expected reviews a day
// until the deadline and the expected recall on the deadline day.
//
// The simulation is an expectation, not a random draw, so the same cards always give the
// same figures. Each review of a card splits it: with the recall probability R it is
// recalled (rated Good, the next interval from its new stability), otherwise forgotten
// (rated Again, relearned the next day with Good). Every branch carries its
// probability; a forgotten branch below MIN_BRANCH_SHARE, or beyond MAX_BRANCHES of a
// card, is not followed on its own: its reviews are counted and it goes on as the
// recalled branch it most resembles. Time is continuous and intervals unrounded: the
// engine's fuzz spreads each due date over days around that. What discreteness is left
// is smoothed out at the end, so a higher retention never shows fewer reviews a day or
// less recall than a lower one.
//
// Cost is bounded: at most MAX_SIMULATED_CARDS cards are simulated (an even spread of
// them by position, the sums scaled up to all cards) over at most MAX_HORIZON_DAYS days.
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/clock.h"
#include "app/scheduler/fsrs.h"

namespace drillwise::scheduler {

inline constexpr int MAX_SIMULATED_CARDS = 400;
inline constexpr int MAX_HORIZON_DAYS = 365;
inline constexpr int MAX_BRANCHES = 16;
inline constexpr double MIN_BRANCH_SHARE = 0.02;
// What a review takes, for the efficiency figure: a recalled problem is talked through
// again, a forgotten one solved anew (its relearning review included).
inline constexpr double RECALLED_REVIEW_MINUTES = 10;
inline constexpr double FORGOTTEN_REVIEW_MINUTES = 25;

// One simulated retention.
struct RetentionPoint {
    double retention = 0;
    double reviews_per_day = 0;   // expected reviews a day, averaged over the horizon
    double recall_at_end = 0;     // expected mean recall of the cards on the last day (0..1)
    double remembered = 0;        // expected cards recalled on the last day
    double minutes = 0;           // expected review minutes over the horizon
    double remembered_per_minute() const { return minutes > 0 ? remembered / minutes : 0; }
};

struct RetentionCost {
    std::vector<RetentionPoint> points;  // retentions 0.75, 0.76, ... 0.95
    int horizon_days = 0;                // days simulated: today up to and with the last day
    int64_t cards = 0;                   // cards the figures stand for
    int64_t simulated_cards = 0;         // of them, simulated
    // Index into `points` of the retention with the most remembered cards per review
    // minute; nullopt without cards or reviews.
    std::optional<size_t> most_efficient;
    // Index of the highest retention whose reviews a day stay within `max_reviews_per_day`
    // (a negative limit is none: the highest retention); nullopt when even the lowest
    // does not.
    std::optional<size_t> affordable;
};

// Simulates `cards` (as the engine stores them) from `now` for `horizon_days` days
// (1 to MAX_HORIZON_DAYS; clamped) with `parameters`. Cards never reviewed count as
// recalled at their first review.
RetentionCost simulate_retention_cost(const std::vector<fsrs::Card>& cards, const fsrs::Parameters& parameters,
                                      const DateTime& now, int horizon_days, int64_t max_reviews_per_day);

}  // namespace drillwise::scheduler
