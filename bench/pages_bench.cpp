// Page rendering on a large study set: the NeetCode 250 catalogue, a card for every
// problem, 5,000 reviews (or as many as --reviews asks for) and 3,000 submissions. Each
// benchmark is one GET answered by the whole application (routes, common context,
// template, compression) in this process, over a kept-alive loopback connection, with
// the headers a browser sends when it navigates (Accept-Encoding included), so its time
// is the server's time per page as a user meets it. The client does not decompress.
//
//   pages_bench [--reviews=N] [benchmark flags]   run the benchmarks on a fresh study set
//   pages_bench --seed <data dir> [--reviews=N]   only write the study set, for the load
//                                                 scripts (page_load.sh, page_compare.sh)
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/page_study_set.h"

namespace {

using namespace drillwise;

int g_reviews = testing::PAGE_SET_REVIEWS;

testing::PageStudyApp& app() {
    static testing::PageStudyApp a(g_reviews);
    return a;
}

// What Chromium sends for a link followed within the app.
httplib::Headers _browser_headers(int port) {
    return {
        {"Accept",
         "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
         "application/signed-exchange;v=b3;q=0.7"},
        {"Accept-Encoding", "gzip, deflate, br"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Referer", "http://127.0.0.1:" + std::to_string(port) + "/"},
        {"Sec-Fetch-Dest", "document"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Sec-Fetch-User", "?1"},
        {"Upgrade-Insecure-Requests", "1"},
        {"User-Agent",
         "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"},
    };
}

void _get(benchmark::State& state, const char* path) {
    const int port = app().server.port();
    httplib::Client cli("127.0.0.1", port);
    cli.set_keep_alive(true);
    cli.set_decompress(false);
    const httplib::Headers headers = _browser_headers(port);
    size_t bytes = 0;
    std::string encoding;
    for (auto _ : state) {
        auto res = cli.Get(path, headers);
        if (!res || res->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        bytes = res->body.size();
        encoding = res->get_header_value("Content-Encoding");
    }
    state.counters["bytes"] = double(bytes);
    state.SetLabel(encoding.empty() ? "identity" : encoding);
}

void BM_Today(benchmark::State& s) { _get(s, "/"); }
void BM_TodayAllReviews(benchmark::State& s) { _get(s, "/?more=1"); }
void BM_Review(benchmark::State& s) { _get(s, "/review/1"); }
void BM_Calendar(benchmark::State& s) { _get(s, "/calendar"); }
void BM_Progress(benchmark::State& s) { _get(s, "/progress"); }
void BM_Problems(benchmark::State& s) { _get(s, "/problems"); }
void BM_Reviews(benchmark::State& s) { _get(s, "/reviews"); }
void BM_ReviewsByRecall(benchmark::State& s) { _get(s, "/reviews?sort=confidence&dir=desc"); }
void BM_ProblemsFiltered(benchmark::State& s) {
    _get(s, "/problems?pattern=Sliding+Window&difficulty=Medium&state=due&recall_below=90");
}
void BM_ProblemsSearch(benchmark::State& s) { _get(s, "/problems?q=window"); }
void BM_ReviewsFiltered(benchmark::State& s) { _get(s, "/reviews?q=window&state=due&recall_below=90"); }
void BM_Settings(benchmark::State& s) { _get(s, "/settings"); }
void BM_Animations(benchmark::State& s) { _get(s, "/animations"); }

BENCHMARK(BM_Today)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_TodayAllReviews)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Review)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Calendar)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Progress)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Problems)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Reviews)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReviewsByRecall)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ProblemsFiltered)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ProblemsSearch)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReviewsFiltered)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Settings)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Animations)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Takes --reviews=N out of the arguments; returns false when N is not a positive number.
bool _take_reviews(int& argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--reviews=", 10) == 0) {
            g_reviews = std::atoi(argv[i] + 10);
            if (g_reviews <= 0) return false;
        } else {
            rest.push_back(argv[i]);
        }
    }
    argc = static_cast<int>(rest.size());
    for (int i = 0; i < argc; ++i) argv[i] = rest[static_cast<size_t>(i)];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!_take_reviews(argc, argv)) {
        std::fprintf(stderr, "pages_bench: --reviews wants a positive number\n");
        return 2;
    }
    if (argc == 3 && std::strcmp(argv[1], "--seed") == 0) {
        testing::seed_page_study_set(argv[2], g_reviews);
        std::printf("seeded %s with %d reviews\n", argv[2], g_reviews);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("reviews", std::to_string(g_reviews));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
