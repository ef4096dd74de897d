// A user's review log as the parameter fit reads it: every stored rating, and the solve
// dates each card was seeded from. The card engine replays a card as its seeding (a Hard
// review at the first solve, and one at the last when that is more than a day later,
// init_card_from_history) followed by its ratings in time order; the log carries exactly
// what that replay needs, in plain records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/clock.h"
#include "app/scheduler/fsrs.h"
#include "platform/sqlite.h"

namespace drillwise::scheduler {

// One stored rating of a card.
struct LoggedReview {
    int64_t card_id = 0;
    DateTime at;  // the review's instant (a reading without offset counts as UTC)
    fsrs::Rating rating = fsrs::Rating::Good;
};

// The solve dates a card was seeded from. A card without one started as a fresh card,
// its first rating being its first review.
struct LoggedSeeding {
    int64_t card_id = 0;
    DateTime first_success_at;
    std::optional<DateTime> last_success_at;
};

struct ReviewLog {
    std::vector<LoggedSeeding> seedings;
    std::vector<LoggedReview> reviews;
};

// The log stored on `conn`, the way the history rebuild replays it: every review (a
// card per problem), and the solve dates of every problem with a card or a review whose
// progress has a first success. Rows whose time or rating does not read are left out
// (a rebuild of that problem would fail on them; the fit does without them). Raises
// DbError.
ReviewLog read_review_log(db::Connection& conn);

}  // namespace drillwise::scheduler
