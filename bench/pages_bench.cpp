// Page rendering on a large study set: the NeetCode 250 catalogue, a card for every
// problem, 5,000 reviews and 3,000 submissions. Each benchmark is one GET answered by
// the whole application (routes, common context, template) in this process, over a
// kept-alive loopback connection, so its time is the server's time per page.
//
//   pages_bench                      run the benchmarks on a fresh study set
//   pages_bench --seed <data dir>    only write the study set, for bench/page_load.sh
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "app/clock.h"
#include "app/config.h"
#include "app/db.h"
#include "app/main.h"
#include "app/services/reviews.h"
#include "support/page_study_set.h"

namespace {

namespace fs = std::filesystem;
using namespace drillwise;

testing::PageStudyApp& app() {
    static testing::PageStudyApp a;
    return a;
}

void _get(benchmark::State& state, const char* path) {
    httplib::Client cli("127.0.0.1", app().server.port());
    cli.set_keep_alive(true);
    size_t bytes = 0;
    for (auto _ : state) {
        auto res = cli.Get(path);
        if (!res || res->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        bytes = res->body.size();
    }
    state.counters["html_bytes"] = double(bytes);
}

void BM_Today(benchmark::State& s) { _get(s, "/"); }
void BM_TodayAllReviews(benchmark::State& s) { _get(s, "/?more=1"); }
void BM_Review(benchmark::State& s) { _get(s, "/review/1"); }
void BM_Settings(benchmark::State& s) { _get(s, "/settings"); }
void BM_Progress(benchmark::State& s) { _get(s, "/progress"); }
void BM_Calendar(benchmark::State& s) { _get(s, "/calendar"); }

BENCHMARK(BM_Today)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TodayAllReviews)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Review)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Settings)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Progress)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Calendar)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--seed") == 0) {
        testing::seed_page_study_set(argv[2]);
        std::printf("seeded %s\n", argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
