// A review log laid out for the parameter fit: each card's events as the card engine
// replays them (its seeding from solve dates, then its ratings in time order), reduced to
// what the FSRS formulas read: the grade and the whole days since the card's event
// before. Flat arrays, a few bytes an event, so a pass over a million reviews stays in
// the processor's caches as far as it can.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/scheduler/review_log.h"

namespace drillwise::scheduler {

struct ReviewSequences {
    std::vector<int64_t> card_ids;  // one per card, ascending
    std::vector<uint32_t> starts;   // cards() + 1 offsets into `grades` and `days`
    std::vector<uint8_t> grades;    // 1 Again .. 4 Easy, per event
    // Whole days (24-hour periods, rounded down) since the card's event before; 0 for a
    // card's first event and for one less than a day after the one before (or earlier:
    // the engine counts that as the same day too).
    std::vector<int32_t> days;
    // The events the fit predicts: every event after a card's first that comes at least
    // a whole day after the one before (within a day, recall is certain under FSRS).
    int64_t terms = 0;

    size_t cards() const { return card_ids.size(); }
};

// The log's cards in card-id order. A card's events are its seeding, when it has one (a
// Hard review at the first success, and another at the last when that is strictly more
// than 24 hours later), then its reviews ordered by time, reviews at the same instant in
// the log's order. Of several seedings of one card the first counts. A review whose
// rating is not one of the four grades is left out.
ReviewSequences review_sequences(const ReviewLog& log);

// The cards of `all` whose index `keep` accepts, in the same order.
ReviewSequences select_cards(const ReviewSequences& all, const std::function<bool(size_t card)>& keep);

}  // namespace drillwise::scheduler
