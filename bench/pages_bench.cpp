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
// The first problem carries a slug with an animation, so its review page embeds one.
const char* FIRST_SLUG = "two-integer-sum";

void _point_config_at(const fs::path& data) {
    config::set_config_for_tests(config::load_config(
        [&](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "TALLOWAY_DATA") return data.string();
            return std::nullopt;
        },
        config::find_project_root()));
}

std::string _iso(int64_t utc_us) { return to_iso(DateTime::from_utc_us(utc_us)); }

// Writes the study set into DATA_DIR/app.db. Review times are spread over the past
// year; every card is replayed from its history, as the app itself would have built it.
void seed(const fs::path& data) {
    _point_config_at(data);
    fs::create_directories(data);
    db::Connection conn = db::connect();
    std::mt19937 rng(42);
    const int64_t now = now_utc().utc_us();
    const int64_t year = 365 * US_PER_DAY;
    auto rand_past = [&](int64_t span) { return now - int64_t(std::uniform_real_distribution<double>(0, 1)(rng) * span); };

    for (int i = 1; i <= PROBLEMS; ++i) {
        std::string slug = i == 1 ? FIRST_SLUG : "problem-" + std::to_string(i);
        std::string lists = i <= 75 ? R"(["blind75", "neetcode150", "neetcode250"])"
                            : i <= 150 ? R"(["neetcode150", "neetcode250"])"
                                       : R"(["neetcode250"])";
        std::string positions = "{\"neetcode250\": " + std::to_string(i) + ", \"neetcode150\": " + std::to_string(i) + "}";
        conn.execute(
            "INSERT INTO problems (id, slug, title, difficulty, category, url, lists, list_positions, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {i, slug, "Problem number " + std::to_string(i), DIFFICULTY[i % 4], CATEGORIES[(i - 1) / 14 % 18],
             "https://neetcode.io/problems/" + slug, lists, positions, _iso(now)});
        const std::string solved = _iso(rand_past(year));
        conn.execute(
            "INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at, "
            "first_success_at_source, last_success_at_source, first_seen_solved_at) VALUES (?, 1, ?, ?, "
            "'neetcode_submission_history', 'neetcode_submission_history', ?)",
            {i, solved, solved, solved});
    }
    std::vector<std::vector<int64_t>> times(PROBLEMS + 1);
    for (int r = 0; r < REVIEWS; ++r) times[1 + r % PROBLEMS].push_back(rand_past(300 * US_PER_DAY));
    for (int p = 1; p <= PROBLEMS; ++p) {
        std::sort(times[p].begin(), times[p].end());
        for (int64_t t : times[p])
            conn.execute("INSERT INTO reviews (problem_id, reviewed_at, rating, used_hint, help_level) VALUES (?, ?, ?, 0, 'none')",
                         {p, _iso(t), RATINGS[rng() % 6]});
        services::rebuild_review_state(conn, p);
    }
    for (int s = 0; s < SUBMISSIONS; ++s)
        conn.execute(
            "INSERT INTO submissions (problem_id, external_submission_id, submitted_at, status, language, source, created_at) "
            "VALUES (?, ?, ?, 'accepted', 'python', 'neetcode_submission_history', ?)",
            {1 + s % PROBLEMS, "sub-" + std::to_string(s), _iso(rand_past(year)), _iso(now)});
    for (int e = 0; e < 3; ++e)
        conn.execute("INSERT INTO pending_events (kind, problem_id, detected_at, detail) VALUES ('newly_solved', ?, ?, 'Solved')",
                     {10 + e, _iso(now - e * 3600 * US_PER_SECOND)});
    conn.commit();
    db::set_setting(conn, "target_list", "neetcode250");
    db::set_setting(conn, "deadline", DateTime::from_utc_us(now + 120 * US_PER_DAY).date().iso());
    db::set_setting(conn, "neetcode_connected", "1");
    db::set_setting(conn, "neetcode_username", "Bench User");
    conn.execute("INSERT INTO sync_log (started_at, finished_at, status, summary) VALUES (?, ?, 'ok', '{}')",
                 {_iso(now - 3600 * US_PER_SECOND), _iso(now - 3500 * US_PER_SECOND)});
    conn.commit();
}

struct App {
    fs::path data;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    App() {
        data = fs::temp_directory_path() / ("drillwise-pages-bench-" + std::to_string(std::random_device{}()));
        seed(data);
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
        seed(argv[2]);
        std::printf("seeded %s\n", argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
