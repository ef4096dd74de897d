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
#include "app/web/animations_page.h"
#include "app/web/calendar_page.h"
#include "app/web/problems_page.h"
#include "app/web/progress_page.h"
#include "app/web/reviews_page.h"

namespace {

namespace fs = std::filesystem;
using namespace drillwise;

constexpr int PROBLEMS = 250;
constexpr int REVIEWS = 5000;
constexpr int SUBMISSIONS = 3000;
const char* CATEGORIES[] = {"Arrays & Hashing", "Two Pointers", "Sliding Window", "Stack", "Binary Search",
                            "Linked List", "Trees", "Tries", "Heap / Priority Queue", "Backtracking",
                            "Graphs", "Advanced Graphs", "1-D Dynamic Programming", "2-D Dynamic Programming",
                            "Greedy", "Intervals", "Math & Geometry", "Bit Manipulation"};
const char* DIFFICULTY[] = {"Easy", "Medium", "Medium", "Hard"};
const char* RATINGS[] = {"again", "hard", "good", "good", "good", "easy"};
const char* REASONS[] = {"Did not recognize the pattern", "Implementation bug", "Edge-case mistake"};
// Catalogue slugs for the first problems, so the animations page has its full size.
const char* ANIMATED[] = {"duplicate-integer", "is-anagram", "two-integer-sum", "anagram-groups",
                          "top-k-elements-in-list", "string-encode-and-decode", "products-of-array-discluding-self",
                          "valid-sudoku", "longest-consecutive-sequence", "reverse-a-linked-list",
                          "linked-list-cycle-detection", "remove-node-from-end-of-linked-list",
                          "copy-linked-list-with-random-pointer", "add-two-numbers", "validate-parentheses",
                          "minimum-stack", "evaluate-reverse-polish-notation", "daily-temperatures", "car-fleet",
                          "is-palindrome", "two-integer-sum-ii", "three-integer-sum", "max-water-container",
                          "trapping-rain-water", "buy-and-sell-crypto", "longest-substring-without-duplicates",
                          "longest-repeating-substring-with-replacement", "permutation-string",
                          "minimum-window-with-characters", "sliding-window-maximum", "invert-a-binary-tree",
                          "depth-of-binary-tree", "same-binary-tree", "reorder-linked-list"};

std::string _iso(int64_t utc_us) { return to_iso(DateTime::from_utc_us(utc_us)); }

void _seed(const fs::path& data) {
    config::set_config_for_tests(config::load_config(
        [&](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "TALLOWAY_DATA") return data.string();
            return std::nullopt;
        },
        config::find_project_root()));
    fs::create_directories(data);
    db::Connection conn = db::connect();
    std::mt19937 rng(7);
    const int64_t now = now_utc().utc_us();
    const int64_t year = 365 * US_PER_DAY;
    auto past = [&](int64_t span) { return now - int64_t(std::uniform_real_distribution<double>(0, 1)(rng) * span); };
    const int animated = static_cast<int>(std::size(ANIMATED));

    for (int i = 1; i <= PROBLEMS; ++i) {
        std::string slug = i <= animated ? ANIMATED[i - 1] : "problem-" + std::to_string(i);
        conn.execute(
            "INSERT INTO problems (id, slug, title, difficulty, category, url, lists, list_positions) "
            "VALUES (?, ?, ?, ?, ?, ?, '[\"neetcode150\", \"neetcode250\"]', ?)",
            {i, slug, "Problem number " + std::to_string(i), DIFFICULTY[i % 4], CATEGORIES[(i - 1) / 14 % 18],
             "https://neetcode.io/problems/" + slug, "{\"neetcode250\": " + std::to_string(i) + "}"});
        if (i % 5 == 0) continue;  // a fifth unsolved, for the new problems of the pace
        const std::string solved = _iso(past(year));
        conn.execute("INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at) "
                     "VALUES (?, 1, ?, ?)",
                     {i, solved, solved});
    }
    std::vector<std::vector<int64_t>> times(PROBLEMS + 1);
    for (int r = 0; r < REVIEWS; ++r) times[1 + r % PROBLEMS].push_back(past(300 * US_PER_DAY));
    for (int p = 1; p <= PROBLEMS; ++p) {
        std::sort(times[p].begin(), times[p].end());
        for (int64_t t : times[p]) {
            const char* rating = RATINGS[rng() % 6];
            conn.execute(
                "INSERT INTO reviews (problem_id, reviewed_at, rating, failure_reason, used_hint, help_level) "
                "VALUES (?, ?, ?, ?, 0, 'none')",
                {p, _iso(t), rating, std::string(rating) == "again" ? db::Value(REASONS[rng() % 3]) : db::Value()});
        }
        services::rebuild_review_state(conn, p);
    }
    for (int s = 0; s < SUBMISSIONS; ++s)
        conn.execute(
            "INSERT INTO submissions (problem_id, external_submission_id, submitted_at, status, source) "
            "VALUES (?, ?, ?, 'accepted', 'neetcode_submission_history')",
            {1 + s % PROBLEMS, "sub-" + std::to_string(s), _iso(past(year))});
    conn.commit();
    db::set_setting(conn, "target_list", "neetcode250");
    db::set_setting(conn, "deadline", DateTime::from_utc_us(now + 120 * US_PER_DAY).date().iso());
    db::set_setting(conn, "neetcode_connected", "1");
}

struct App {
    fs::path data;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    App() {
        data = fs::temp_directory_path() / ("drillwise-browse-bench-" + std::to_string(std::random_device{}()));
        _seed(data);
        web::build_app(server);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~App() {
        server.stop();
        thread.join();
        fs::remove_all(data);
    }
};

App& app() {
    static App a;
    return a;
}

void _get(benchmark::State& state, const char* path) {
    app();
    httplib::Client cli("127.0.0.1", app().port);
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
