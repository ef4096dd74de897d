// Review logs simulated from a known memory, for the parameter fit's tests and benchmark:
// cards reviewed the way Drillwise's users review them, each outcome drawn from the
// recall probability that FSRS with the given parameters predicts.
#pragma once

#include <cstdint>

#include "app/scheduler/fsrs.h"
#include "app/scheduler/review_log.h"

namespace drillwise::testing {

// A memory unlike the average user's: slower forgetting after a first success, a steeper
// forgetting curve, harder lapses. Every parameter is inside its bounds and none is the
// default.
inline constexpr scheduler::fsrs::Parameters UNUSUAL_MEMORY = {0.35, 1.9,  3.2,  12.0, 5.8,  0.95, 2.4,
                                                               0.01, 1.65, 0.22, 1.05, 1.7,  0.08, 0.35,
                                                               1.9,  0.5,  2.2,  0.45, 0.15, 0.1,  0.25};

// A log of about `ratings` ratings (the last card may add a few) from a memory with
// `parameters`, the same for the same seed. Cards start over two years from 2023-01-01:
// 70% seeded from a solve (Hard), a third of those with a second solve 1.5 to 61.5 days
// later that shows only when the simulated recall succeeds (a site lists successes
// only); the others fresh, rated Again, Hard, Good or Easy first (10/15/60/15%). Each card
// then gets 1 to 25 reviews, each at its due time plus a delay (60% within half a day,
// 30% one to three days, 10% three to twenty), recalled with the predicted probability
// and then rated Hard, Good or Easy (15/70/15%), else Again; after 4% of them the card is
// rated once more a few hours later. Cards are scheduled by fsrs::Scheduler with the
// parameters, one-day steps and fuzz, as the card engine schedules them.
scheduler::ReviewLog simulate_review_log(const scheduler::fsrs::Parameters& parameters, int64_t ratings, uint64_t seed);

}  // namespace drillwise::testing
