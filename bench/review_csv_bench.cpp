// The review log as CSV at 50,000 reviews (ten times the large study set's, over the
// NeetCode 250 catalogue): the export of every review, and the import of that export
// into a fresh install (the preview's checks, the new problems, the reviews and the
// replay of every card, in one transaction). Goal: under 1 s each way.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "app/clock.h"
#include "app/db.h"
#include "app/services/review_csv.h"
#include "support/bench_study_sets.h"

namespace {

using namespace drillwise;

const DateTime NOW = parse_iso_strict("2026-06-01T09:00:00+00:00");
constexpr int SCALE = 10;  // x 5,000 reviews

db::Connection& study_set() { return testing::bench_study_set(SCALE, NOW, "review-csv-bench"); }

void BM_ExportReviewsCsv(benchmark::State& state) {
    db::Connection& conn = study_set();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string csv = services::export_reviews_csv(conn);
        bytes = csv.size();
        benchmark::DoNotOptimize(csv);
    }
    state.counters["reviews"] = double(conn.scalar("SELECT count(*) FROM reviews").as_int());
    state.counters["csv_bytes"] = double(bytes);
}

void BM_ImportReviewsCsvIntoAFreshInstall(benchmark::State& state) {
    namespace fs = std::filesystem;
    const std::string csv = services::export_reviews_csv(study_set());
    const fs::path dir = fs::temp_directory_path() / ("drillwise-csv-import-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    int run = 0;
    size_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = (dir / ("fresh-" + std::to_string(run++) + ".db")).string();
        db::Connection fresh = db::connect(path);
        state.ResumeTiming();
        const services::ReviewImportPlan plan = services::import_reviews_csv(fresh, csv);
        added = plan.added.size();
        if (!plan.imported) state.SkipWithError("the import wrote nothing");
    }
    state.counters["reviews"] = double(added);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

BENCHMARK(BM_ExportReviewsCsv)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ImportReviewsCsvIntoAFreshInstall)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
