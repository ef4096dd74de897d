// The browse pages on a large study set: the NeetCode 250 catalogue, a card for every
// problem, 5,000 reviews over the past year and 3,000 submissions. Two views of each
// page: the page's own work in this process (gathering rows and preparing the context,
// without the common context or the template), and the whole GET answered by the
// application over a kept-alive loopback connection. The GETs report the CPU time of the
// whole process (server thread and client), which on a busy machine is a truer figure
// than the wall time.
//
// Product target: each browse page rendered in under 5 ms.
#include <benchmark/benchmark.h>
#include <httplib.h>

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
#include "app/web/animations_page.h"
#include "app/web/calendar_page.h"
#include "app/web/problems_page.h"
#include "app/web/progress_page.h"
#include "app/web/reviews_page.h"

namespace {

namespace fs = std::filesystem;
using namespace drillwise;

testing::PageStudyApp& app() {
    static testing::PageStudyApp a;
    return a;
}

void _get(benchmark::State& state, const char* path) {
    app();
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

template <class Build>
void _context(benchmark::State& state, Build build) {
    app();
    db::Connection conn = db::connect();
    for (auto _ : state) benchmark::DoNotOptimize(build(conn, now_utc()));
}

void BM_ReviewsContext(benchmark::State& s) {
    _context(s, [](db::Connection& c, const DateTime& now) {
        return web::reviews_context(web::build_reviews_page(c, "confidence", "desc", now), now);
    });
}
void BM_ProblemsContext(benchmark::State& s) {
    _context(s, [](db::Connection& c, const DateTime& now) {
        return web::problems_context(web::build_problems_page(c, "all", "", now));
    });
}
void BM_AnimationsContext(benchmark::State& s) {
    _context(s, [](db::Connection& c, const DateTime& now) {
        return web::animations_context(web::build_animations_page(c, now));
    });
}
void BM_CalendarContext(benchmark::State& s) {
    _context(s, [](db::Connection& c, const DateTime& now) {
        return web::calendar_context(web::build_calendar_page(c, now));
    });
}
void BM_ProgressContext(benchmark::State& s) {
    _context(s, [](db::Connection& c, const DateTime& now) {
        return web::progress_context(web::build_progress_page(c, now));
    });
}

void BM_GetReviews(benchmark::State& s) { _get(s, "/reviews?sort=confidence&dir=desc"); }
void BM_GetProblems(benchmark::State& s) { _get(s, "/problems"); }
void BM_GetAnimations(benchmark::State& s) { _get(s, "/animations"); }
void BM_GetCalendar(benchmark::State& s) { _get(s, "/calendar"); }
void BM_GetProgress(benchmark::State& s) { _get(s, "/progress"); }

BENCHMARK(BM_ReviewsContext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProblemsContext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimationsContext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalendarContext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressContext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetReviews)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GetProblems)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GetAnimations)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GetCalendar)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GetProgress)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
