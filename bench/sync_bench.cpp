// The practice-site sync on a large study set.
//
//   BM_ApplySyncResultImport   apply_sync_result of 250 problems (the NeetCode 250 list,
//                              200 solved) and 2,000 submissions into an empty database:
//                              the first sync of an account
//   BM_ApplySyncResultRepeat   the same result saved again over the stored data: every
//                              submission is a duplicate, every problem an update
//   BM_QuickCheck              the quick check on an already cloned repository of 2,000
//                              submission commits (fetch, log, record, cards)
//   BM_FetchSubmissions        its repository read alone (git fetch, git log, parsing)
// The git commands' own CPU time is not in the CPU column; git_cpu_ms shows it per check.
//
// Product targets: a sync result of 250 problems and 2,000 submissions saved in under
// 150 ms; a quick check on an already cloned repository of 2,000 commits in under 300 ms.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/clock.h"
#include "app/config.h"
#include "app/db.h"
#include "app/services/github_submissions.h"
#include "app/services/quick_check.h"
#include "app/services/sync_apply.h"
#include "platform/child_process.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace drillwise;

constexpr int PROBLEMS = 250;
constexpr int SUBMISSIONS = 2000;
constexpr int COMMITS = 2000;
const char* DIFFICULTY[] = {"Easy", "Medium", "Medium", "Hard"};
const char* CATEGORIES[] = {"Arrays & Hashing", "Two Pointers", "Sliding Window", "Stack", "Binary Search",
                            "Linked List", "Trees", "Heap / Priority Queue", "Graphs", "Greedy"};
const int32_t OFFSETS[] = {0, 19800, -28800, 3600, -18000};  // author clocks around the world

std::string _slug(int i) { return "problem-" + std::to_string(i); }

providers::SyncResult _result() {
    providers::SyncResult r;
    r.profile.connected = true;
    r.profile.username = "bench";
    for (int i = 0; i < PROBLEMS; ++i) {
        providers::RemoteProblem p;
        p.slug = _slug(i);
        p.title = "Problem " + std::to_string(i);
        p.difficulty = DIFFICULTY[i % 4];
        p.category = CATEGORIES[i % 10];
        p.url = "https://neetcode.io/problems/" + p.slug + "/question?list=neetcode250";
        p.lists = {"neetcode250"};
        p.list_positions.set("neetcode250", i);
        p.solved = i % 5 != 0;
        p.solved_source = "neetcode_practice_page";
        r.problems.push_back(std::move(p));
    }
    const int64_t base = parse_iso_strict("2025-03-01T09:00:00+00:00").utc_us();
    for (int i = 0; i < SUBMISSIONS; ++i) {
        providers::RemoteSubmission s;
        s.problem_slug = _slug(i % PROBLEMS);
        s.external_id = "gh:" + std::to_string(100000000000 + i);
        DateTime at = DateTime::from_utc_us(base + int64_t(i) * 4 * 3600 * US_PER_SECOND);
        s.submitted_at = to_offset(at, OFFSETS[i % 5]);
        s.status = i % 7 == 0 ? "failed" : "accepted";
        s.source = "neetcode_github_repo";
        r.submissions.push_back(std::move(s));
    }
    return r;
}

void _clear(db::Connection& conn) {
    for (const char* t : {"pending_events", "reviews", "submissions", "review_state", "progress", "sync_log", "problems"})
        conn.execute(std::string("DELETE FROM ") + t);
    conn.commit();
}

void BM_ApplySyncResultImport(benchmark::State& state) {
    drillwise::testing::TempDataDir data;
    auto conn = db::connect();
    const auto result = _result();
    for (auto _ : state) {
        state.PauseTiming();
        _clear(conn);
        state.ResumeTiming();
        auto summary = services::apply_sync_result(conn, result);
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_ApplySyncResultImport)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ApplySyncResultRepeat(benchmark::State& state) {
    drillwise::testing::TempDataDir data;
    auto conn = db::connect();
    const auto result = _result();
    services::apply_sync_result(conn, result);
    for (auto _ : state) {
        auto summary = services::apply_sync_result(conn, result);
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_ApplySyncResultRepeat)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// CPU seconds used so far by finished child processes (the git commands).
double _children_cpu_s() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// A repository of COMMITS submission commits, written with git fast-import.
void _make_repository(const fs::path& dir) {
    fs::create_directories(dir);
    platform::run_process({"git", "init", "--quiet", "--initial-branch=main", dir.string()});
    const fs::path stream = dir.parent_path() / "commits.fi";
    {
        std::ofstream out(stream, std::ios::binary);
        int64_t when = 1740000000;
        for (int i = 0; i < COMMITS; ++i, when += 5400) {
            const int32_t off = OFFSETS[i % 5];
            char zone[16];
            std::snprintf(zone, sizeof zone, "%c%02d%02d", off < 0 ? '-' : '+', std::abs(off) / 3600, std::abs(off) % 3600 / 60);
            const std::string msg = "Add: " + _slug(i % PROBLEMS) + " - submission-" + std::to_string(i / PROBLEMS + 1);
            out << "commit refs/heads/main\n"
                << "author Bench <bench@example.invalid> " << when << " " << zone << "\n"
                << "committer Bench <bench@example.invalid> " << when << " " << zone << "\n"
                << "data " << msg.size() << "\n"
                << msg << "\n\n";
        }
    }
    auto r = platform::run_process(
        {"sh", "-c", "git -C \"$0\" fast-import --quiet < \"$1\"", dir.string(), stream.string()});
    if (r.exit_code != 0) throw std::runtime_error("fast-import failed: " + r.stderr_text);
}

void BM_QuickCheck(benchmark::State& state) {
    drillwise::testing::TempDataDir data;
    const fs::path origin = data.path() / "origin";
    _make_repository(origin);
    auto conn = db::connect();
    services::apply_sync_result(conn, _result());
    db::set_setting(conn, "github_repo_url", origin.string());
    conn.execute("DELETE FROM settings WHERE key = 'last_quick_check_at'");
    conn.commit();
    services::quick_check(conn);  // clones and records the history once
    const double git_before = _children_cpu_s();
    for (auto _ : state) {
        state.PauseTiming();
        conn.execute("DELETE FROM settings WHERE key = 'last_quick_check_at'");
        conn.commit();
        state.ResumeTiming();
        benchmark::DoNotOptimize(services::quick_check(conn));
    }
    state.counters["git_cpu_ms"] = (_children_cpu_s() - git_before) * 1000 / double(state.iterations());
}
BENCHMARK(BM_QuickCheck)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FetchSubmissions(benchmark::State& state) {
    drillwise::testing::TempDataDir data;
    const fs::path origin = data.path() / "origin";
    _make_repository(origin);
    services::fetch_submissions(origin.string());  // the clone
    const double git_before = _children_cpu_s();
    for (auto _ : state) {
        auto history = services::fetch_submissions(origin.string());
        if (history.submissions.size() != COMMITS) state.SkipWithError(history.notes.front().c_str());
    }
    state.counters["git_cpu_ms"] = (_children_cpu_s() - git_before) * 1000 / double(state.iterations());
}
BENCHMARK(BM_FetchSubmissions)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
