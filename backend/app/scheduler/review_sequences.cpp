/*
 * Flattens a review log into parallel arrays of grades and day gaps, one run of entries per card.
 * Ratings and seedings are each sorted by card id and then merged, a card's seeding going before
 * its ratings. Card c owns the entries from starts[c] up to but not including starts[c + 1], so
 * `starts` opens with 0 and gains one end offset per card. select_cards copies chosen runs into a
 * new set of the same layout.
 */
#include "app/scheduler/review_sequences.h"

#include <algorithm>
#include <limits>

namespace drillwise::scheduler {

namespace {

// Seeding events carry order 0, which is not compared: only ratings are sorted.
struct Event {
    int64_t card_id;
    int64_t at_us;
    uint32_t order;  // keeps the log's order among equal instants
    uint8_t grade;
};

// to_us − from_us, saturated: instants from a bad log must not overflow.
int64_t _gap_us(int64_t from_us, int64_t to_us) {
    int64_t gap = 0;
    if (__builtin_sub_overflow(to_us, from_us, &gap))
        return to_us > from_us ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return gap;
}

// Whole days from `from_us` to `to_us` as the engine counts them: 24-hour periods
// rounded down, and anything below one day is 0.
int32_t _whole_days(int64_t from_us, int64_t to_us) {
    const int64_t gap = _gap_us(from_us, to_us);
    // Also catches negative gaps, so time running backwards counts as 0. 23 hours give 0 and 47
    // hours give 1.
    if (gap < US_PER_DAY) return 0;
    return static_cast<int32_t>(std::min<int64_t>(gap / US_PER_DAY, std::numeric_limits<int32_t>::max()));
}

// A card without events leaves no entry at all. Events at day 0, 0.5 and 3.5 give days 0, 0, 3 and
// add one to `terms`, which counts only later reviews at least a whole day after the one before.
void _append(ReviewSequences& out, int64_t card_id, const std::vector<Event>& events) {
    if (events.empty()) return;
    out.card_ids.push_back(card_id);
    for (size_t i = 0; i < events.size(); ++i) {
        out.grades.push_back(events[i].grade);
        const int32_t days = i == 0 ? 0 : _whole_days(events[i - 1].at_us, events[i].at_us);
        out.days.push_back(days);
        if (i > 0 && days >= 1) ++out.terms;
    }
    out.starts.push_back(static_cast<uint32_t>(out.grades.size()));
}

}  // namespace

ReviewSequences review_sequences(const ReviewLog& log) {
    std::vector<Event> reviews;
    reviews.reserve(log.reviews.size());
    for (size_t i = 0; i < log.reviews.size(); ++i) {
        const auto& r = log.reviews[i];
        const int grade = static_cast<int>(r.rating);
        if (grade < 1 || grade > 4) continue;
        reviews.push_back({r.card_id, r.at.utc_us(), static_cast<uint32_t>(i), static_cast<uint8_t>(grade)});
    }
    // std::sort is not stable, so the log position has to settle equal instants.
    std::sort(reviews.begin(), reviews.end(), [](const Event& a, const Event& b) {
        if (a.card_id != b.card_id) return a.card_id < b.card_id;
        if (a.at_us != b.at_us) return a.at_us < b.at_us;
        return a.order < b.order;
    });
    std::vector<const LoggedSeeding*> seedings;
    seedings.reserve(log.seedings.size());
    for (const auto& s : log.seedings) seedings.push_back(&s);
    // Stable, because the merge uses only the first seeding of a card and skips the others: with
    // duplicates, the earliest in the log counts.
    std::stable_sort(seedings.begin(), seedings.end(),
                     [](const LoggedSeeding* a, const LoggedSeeding* b) { return a->card_id < b->card_id; });

    ReviewSequences out;
    out.starts.push_back(0);
    out.grades.reserve(reviews.size() + 2 * seedings.size());
    out.days.reserve(reviews.size() + 2 * seedings.size());
    const uint8_t hard = static_cast<uint8_t>(fsrs::Rating::Hard);
    std::vector<Event> events;
    size_t r = 0, s = 0;
    while (r < reviews.size() || s < seedings.size()) {
        // Takes the smallest card id not yet handled. The exhausted side is tested first, so
        // neither index reads past its end. Ratings for cards 3 and 5 with seedings for 2 and 3
        // give 2, 3, 5.
        const int64_t card = s == seedings.size()  ? reviews[r].card_id
                             : r == reviews.size() ? seedings[s]->card_id
                                                   : std::min(reviews[r].card_id, seedings[s]->card_id);
        events.clear();
        if (s < seedings.size() && seedings[s]->card_id == card) {
            const int64_t first = seedings[s]->first_success_at.utc_us();
            events.push_back({card, first, 0, hard});
            // A last success exactly 24 hours after the first, or before it, adds no second event.
            if (const auto& last = seedings[s]->last_success_at; last && _gap_us(first, last->utc_us()) > US_PER_DAY)
                events.push_back({card, last->utc_us(), 0, hard});
            while (s < seedings.size() && seedings[s]->card_id == card) ++s;
        }
        // Ratings follow the seeding even when stamped earlier than it; _whole_days then makes
        // that gap 0.
        for (; r < reviews.size() && reviews[r].card_id == card; ++r) events.push_back(reviews[r]);
        _append(out, card, events);
    }
    return out;
}

// `keep` receives the card's position in `all`, not its id.
ReviewSequences select_cards(const ReviewSequences& all, const std::function<bool(size_t card)>& keep) {
    ReviewSequences out;
    out.starts.push_back(0);
    for (size_t c = 0; c < all.cards(); ++c) {
        if (!keep(c)) continue;
        out.card_ids.push_back(all.card_ids[c]);
        for (uint32_t i = all.starts[c]; i < all.starts[c + 1]; ++i) {
            out.grades.push_back(all.grades[i]);
            out.days.push_back(all.days[i]);
            // Must count by the same rule as _append, or `terms` would no longer match the copied
            // days.
            if (i > all.starts[c] && all.days[i] >= 1) ++out.terms;
        }
        out.starts.push_back(static_cast<uint32_t>(out.grades.size()));
    }
    return out;
}

}  // namespace drillwise::scheduler
