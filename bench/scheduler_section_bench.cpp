// Settings → Scheduler on a large study set (tests/support/large_study_set.h: 250
// cards, 5,000 reviews; the argument scales the reviews, 10 = 50,000), and on a deck of
// 3,000 cards to show the simulation's bound. Targets: the section of a page load with
// the cost already simulated under 5 ms; a simulation (a card changed since) under
// 150 ms; rescheduling every card for a new retention, with its undo record, under a
// second at 50,000 reviews.
//
//   BM_SimulateRetentionCost   the cost simulation alone (deadline 90 days ahead)
//   BM_SimulateDeck3000        the same on 3,000 cards over a year (the sample bound)
//   BM_SectionCached           build_scheduler_section when the cost is cached
//   BM_SectionSimulated        the same with a fresh simulation each time
//   BM_RescheduleAllCards      change_engine_settings, retention 0.85 <-> 0.90
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "app/config.h"
#include "app/db.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/scheduler/retention_cost.h"
#include "app/services/schedule_change.h"
#include "app/web/scheduler_section.h"
#include "support/bench_study_sets.h"
#include "support/large_study_set.h"

namespace {

namespace fs = std::filesystem;
using namespace drillwise;

const DateTime NOW = parse_iso_strict("2026-06-01T09:00:00+00:00");

db::Connection& study_set(int scale) { return testing::bench_study_set(scale, NOW, "scheduler-bench"); }

std::vector<scheduler::fsrs::Card> cards_of(db::Connection& conn) {
    std::vector<scheduler::fsrs::Card> cards;
    for (const auto& r : conn.query("SELECT card_json FROM review_state ORDER BY problem_id"))
        cards.push_back(scheduler::card_from_json(r[0].as_text()));
    return cards;
}

void BM_SimulateRetentionCost(benchmark::State& state) {
    const auto cards = cards_of(study_set(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            scheduler::simulate_retention_cost(cards, scheduler::fsrs::DEFAULT_PARAMETERS, NOW, 91, 8));
    state.counters["cards"] = double(cards.size());
}

void BM_SimulateDeck3000(benchmark::State& state) {
    const auto base = cards_of(study_set(1));
    std::vector<scheduler::fsrs::Card> cards;
    while (cards.size() < 3000) cards.insert(cards.end(), base.begin(), base.end());
    cards.resize(3000);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            scheduler::simulate_retention_cost(cards, scheduler::fsrs::DEFAULT_PARAMETERS, NOW, 365, 8));
}

void BM_SectionCached(benchmark::State& state) {
    auto& conn = study_set(int(state.range(0)));
    const auto settings = db::get_all_settings(conn);
    const web::Params query("query", {});
    web::build_scheduler_section(conn, settings, query);
    for (auto _ : state) benchmark::DoNotOptimize(web::build_scheduler_section(conn, settings, query));
}

void BM_SectionSimulated(benchmark::State& state) {
    auto& conn = study_set(int(state.range(0)));
    auto settings = db::get_all_settings(conn);
    const web::Params query("query", {});
    int64_t limit = 100;
    for (auto _ : state) {
        // Another daily limit is another cache key: every load simulates.
        settings["max_reviews_per_day"] = std::to_string(++limit);
        benchmark::DoNotOptimize(web::build_scheduler_section(conn, settings, query));
    }
}

void BM_RescheduleAllCards(benchmark::State& state) {
    auto& conn = study_set(int(state.range(0)));
    bool high = false;
    for (auto _ : state) {
        high = !high;
        benchmark::DoNotOptimize(services::change_engine_settings(conn, {"", high ? "0.9" : "0.85"}, "bench"));
    }
    state.counters["reviews"] = double(conn.scalar("SELECT count(*) FROM reviews").as_int());
}

BENCHMARK(BM_SimulateRetentionCost)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulateDeck3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionCached)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionSimulated)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescheduleAllCards)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
