// The pages' daily computations on a large study set (tests/support/large_study_set.h:
// a 250-problem catalogue, 250 cards, 5,000 reviews over three years, 3,000
// submissions). Target: each under 2 ms. The argument scales the reviews (1 = 5,000,
// 10 = 50,000) to show how the cost grows with a longer history.
//
//   BM_BuildDailyPlan      the Today page's plan
//   BM_BuildDailyPlanAll   the same with every due review shown
//   BM_WorkloadProjection  the calendar page's 28-day projection through the deadline
//   BM_BuildReport         the progress page's report
//   BM_RebuildReviewState  replaying one problem's history (about 20 reviews at scale 1)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "app/config.h"
#include "app/db.h"
#include "app/scheduler/daily_plan.h"
#include "app/scheduler/plan_settings.h"
#include "app/stats/progress.h"
#include "app/stats/workload.h"
#include "app/services/reviews.h"
#include "support/bench_study_sets.h"
#include "support/large_study_set.h"

namespace {

namespace fs = std::filesystem;
using namespace drillwise;

const DateTime NOW = parse_iso_strict("2026-06-01T09:00:00+00:00");

db::Connection& study_set(int scale) { return testing::bench_study_set(scale, NOW, "planner-bench"); }

void BM_BuildDailyPlan(benchmark::State& state) {
    auto& conn = study_set(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(scheduler::build_daily_plan(conn, NOW));
    auto plan = scheduler::build_daily_plan(conn, NOW);
    state.counters["due"] = double(plan.total_reviews_due);
    state.counters["shown"] = double(plan.reviews.size());
}

void BM_BuildDailyPlanAll(benchmark::State& state) {
    auto& conn = study_set(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(scheduler::build_daily_plan(conn, NOW, true));
    state.counters["shown"] = double(scheduler::build_daily_plan(conn, NOW, true).reviews.size());
}

void BM_WorkloadProjection(benchmark::State& state) {
    auto& conn = study_set(int(state.range(0)));
    const auto settings = scheduler::read_plan_settings(conn);
    for (auto _ : state) benchmark::DoNotOptimize(stats::workload_projection(conn, settings, 28, NOW));
    state.counters["days"] = double(stats::workload_projection(conn, settings, 28, NOW).size());
}

void BM_BuildReport(benchmark::State& state) {
    auto& conn = study_set(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(stats::build_report(conn, NOW));
}

void BM_RebuildReviewState(benchmark::State& state) {
    auto& conn = study_set(int(state.range(0)));
    for (auto _ : state) {
        services::rebuild_review_state(conn, 1, NOW);
        conn.rollback();
    }
}

BENCHMARK(BM_BuildDailyPlan)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildDailyPlanAll)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkloadProjection)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildReport)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildReviewState)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
