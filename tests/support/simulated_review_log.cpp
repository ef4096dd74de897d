/*
 * Generates a review log by playing cards through the FSRS scheduler and drawing each outcome from
 * the recall probability it predicts. Each card begins with a seeding or a first rating, then goes
 * through a run of reviews, and its updated state sets the next due time and probability. One
 * random generator feeds every choice, including the scheduler's fuzz, so adding, removing or
 * reordering a draw changes everything after it.
 */
#include "support/simulated_review_log.h"

#include <chrono>
#include <random>

namespace drillwise::testing {

using scheduler::LoggedSeeding;
using scheduler::ReviewLog;
using scheduler::fsrs::Rating;
namespace fsrs = scheduler::fsrs;

ReviewLog simulate_review_log(const fsrs::Parameters& parameters, int64_t ratings, uint64_t seed) {
    constexpr int64_t HOUR_US = 3600 * US_PER_SECOND;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    fsrs::SchedulerConfig config;
    config.parameters = parameters;
    config.learning_steps = {std::chrono::days(1)};
    config.relearning_steps = {std::chrono::days(1)};
    // Holds references to the local generator and distribution, so the scheduler must not outlive
    // this function.
    config.fuzz_source = [&] { return unit(rng); };
    const fsrs::Scheduler s(config);
    auto at_us = [](int64_t us) { return DateTime::from_utc_us(us); };
    auto rate = [&](bool recalled) {
        if (!recalled) return Rating::Again;
        const double u = unit(rng);
        return u < 0.15 ? Rating::Hard : u < 0.85 ? Rating::Good : Rating::Easy;
    };
    // The first draw picks the band and the second the place in it: 0.7 and then 0.5 give 1 + 0.5
    // * 2 = 2 days.
    auto delay_us = [&] {
        const double u = unit(rng);
        const double days = u < 0.6 ? unit(rng) * 0.5 : u < 0.9 ? 1 + unit(rng) * 2 : 3 + unit(rng) * 17;
        return static_cast<int64_t>(days * US_PER_DAY);
    };

    ReviewLog log;
    const int64_t origin = parse_iso_strict("2023-01-01T08:00:00+00:00").utc_us();
    // The count is checked only between cards, and seedings do not add to it. A card adds at most
    // 1 + 25 * 2 = 51 ratings, so the log can exceed `ratings` by up to 50. Entries are grouped by
    // card, not sorted by time across cards.
    for (int64_t id = 1; static_cast<int64_t>(log.reviews.size()) < ratings; ++id) {
        const DateTime start = at_us(origin + static_cast<int64_t>(unit(rng) * 730 * US_PER_DAY));
        fsrs::Card card;
        if (unit(rng) < 0.7) {
            card = s.review_card(fsrs::new_card(start), Rating::Hard, start);
            LoggedSeeding seeding{id, start, std::nullopt};
            if (unit(rng) < 1.0 / 3) {
                const DateTime again =
                    at_us(start.utc_us() + static_cast<int64_t>((1.5 + unit(rng) * 60) * US_PER_DAY));
                // A failed recall leaves no trace: the seeding keeps no second success and the
                // card stays as it was.
                if (unit(rng) < *s.retrievability(card, again)) {
                    seeding.last_success_at = again;
                    card = s.review_card(card, Rating::Hard, again);
                }
            }
            log.seedings.push_back(seeding);
        } else {
            const double u = unit(rng);
            const Rating first = u < 0.1    ? Rating::Again
                                 : u < 0.25 ? Rating::Hard
                                 : u < 0.85 ? Rating::Good
                                            : Rating::Easy;
            card = s.review_card(fsrs::new_card(start), first, start);
            log.reviews.push_back({id, start, first});
        }
        const int reviews = 1 + static_cast<int>(unit(rng) * 25);
        for (int k = 0; k < reviews; ++k) {
            DateTime at = at_us(card.due.utc_us() + delay_us());
            // The probability has to come from the card as it stood before this rating, so the
            // draw precedes review_card.
            Rating rating = rate(unit(rng) < *s.retrievability(card, at));
            log.reviews.push_back({id, at, rating});
            card = s.review_card(card, rating, at);
            // The repeat falls 1 to 10 hours after the review and is judged against the card that
            // review has just updated.
            if (unit(rng) < 0.04) {
                at = at_us(at.utc_us() + static_cast<int64_t>((1 + unit(rng) * 9) * HOUR_US));
                rating = rate(unit(rng) < *s.retrievability(card, at));
                log.reviews.push_back({id, at, rating});
                card = s.review_card(card, rating, at);
            }
        }
    }
    return log;
}

}  // namespace drillwise::testing
