// FSRS card engine throughput. Product target: at least 2 million reviews replayed per
// second on one core on the card-level path (the history rebuild).
//
//   BM_ReplayCardLevel   replays stored histories with review_card (fuzzed _scheduler,
//                        production PRNG), as a rebuild does: seed, then one call per review
//   BM_ReplayScheduler   the same through fsrs::Scheduler::review_card directly
//   BM_ApplyReviewJson   apply_review: parse the card JSON, review, write the JSON
//   BM_PreviewDueJson    preview_due on a stored card, one rating word
//   BM_RetrievabilityJson retrievability of a stored card
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/scheduler/fsrs_engine.h"

namespace {

using namespace drillwise;
using namespace drillwise::scheduler;

struct Review {
    fsrs::Rating rating;
    DateTime at;
};

struct History {
    DateTime first;
    std::optional<DateTime> last;
    std::vector<Review> reviews;
};

// Histories of `per_card` reviews each, taken at the card's due time plus a few hours,
// with a rating mix of mostly good (again 10%, hard 20%, good 55%, easy 15%).
std::vector<History> make_histories(int cards, int per_card) {
    std::vector<History> out;
    const DateTime base = parse_iso_strict("2023-01-01T09:00:00+00:00");
    uint64_t seed = 42;
    auto next = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((seed >> 33) % 100);
    };
    for (int c = 0; c < cards; ++c) {
        History h;
        h.first = DateTime::from_utc_us(base.utc_us() + int64_t(c) * 3 * US_PER_DAY);
        h.last = DateTime::from_utc_us(h.first.utc_us() + int64_t(c % 5) * US_PER_DAY);
        fsrs::Card card = init_card_from_history(h.first, h.last);
        for (int i = 0; i < per_card; ++i) {
            int r = next();
            fsrs::Rating rating = r < 10   ? fsrs::Rating::Again
                                  : r < 30 ? fsrs::Rating::Hard
                                  : r < 85 ? fsrs::Rating::Good
                                           : fsrs::Rating::Easy;
            DateTime at = DateTime::from_utc_us(card.due.utc_us() + int64_t(next() % 30) * 3600 * US_PER_SECOND);
            h.reviews.push_back({rating, at});
            card = review_card(card, rating, at);
        }
        out.push_back(std::move(h));
    }
    return out;
}

void BM_ReplayCardLevel(benchmark::State& state) {
    const auto histories = make_histories(250, static_cast<int>(state.range(0)));
    int64_t reviews = 0;
    for (auto _ : state) {
        for (const auto& h : histories) {
            fsrs::Card card = init_card_from_history(h.first, h.last);
            for (const auto& r : h.reviews) card = review_card(card, r.rating, r.at);
            benchmark::DoNotOptimize(card);
            reviews += static_cast<int64_t>(h.reviews.size());
        }
    }
    state.SetItemsProcessed(reviews);
}
BENCHMARK(BM_ReplayCardLevel)->Arg(20)->Arg(200);

void BM_ReplayScheduler(benchmark::State& state) {
    const auto histories = make_histories(250, static_cast<int>(state.range(0)));
    const fsrs::Scheduler& s = _scheduler();
    int64_t reviews = 0;
    for (auto _ : state) {
        for (const auto& h : histories) {
            fsrs::Card card = fsrs::new_card(h.first);
            for (const auto& r : h.reviews) card = s.review_card(card, r.rating, r.at);
            benchmark::DoNotOptimize(card);
            reviews += static_cast<int64_t>(h.reviews.size());
        }
    }
    state.SetItemsProcessed(reviews);
}
BENCHMARK(BM_ReplayScheduler)->Arg(20);

void BM_ApplyReviewJson(benchmark::State& state) {
    const auto histories = make_histories(50, 20);
    int64_t reviews = 0;
    const char* words[] = {"", "again", "hard", "good", "easy"};
    for (auto _ : state) {
        for (const auto& h : histories) {
            std::string json = init_from_history(h.first, h.last).card_json;
            for (const auto& r : h.reviews) json = apply_review(json, words[static_cast<int>(r.rating)], r.at).card_json;
            benchmark::DoNotOptimize(json);
            reviews += static_cast<int64_t>(h.reviews.size());
        }
    }
    state.SetItemsProcessed(reviews);
}
BENCHMARK(BM_ApplyReviewJson);

void BM_PreviewDueJson(benchmark::State& state) {
    const auto h = make_histories(1, 5)[0];
    fsrs::Card card = init_card_from_history(h.first, h.last);
    for (const auto& r : h.reviews) card = review_card(card, r.rating, r.at);
    const std::string json = card_to_json(card);
    const DateTime at = card.due;
    for (auto _ : state) benchmark::DoNotOptimize(preview_due(json, "good", at));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreviewDueJson);

void BM_RetrievabilityJson(benchmark::State& state) {
    const auto h = make_histories(1, 5)[0];
    fsrs::Card card = init_card_from_history(h.first, h.last);
    for (const auto& r : h.reviews) card = review_card(card, r.rating, r.at);
    const std::string json = card_to_json(card);
    const DateTime at = card.due;
    for (auto _ : state) benchmark::DoNotOptimize(retrievability(json, at));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RetrievabilityJson);

}  // namespace

BENCHMARK_MAIN();
