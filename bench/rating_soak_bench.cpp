// The backend under sustained load and under kill -9, on the large study set, with the
// real server binary:
//   rating_soak_bench [clients=50] [seconds=60] [kill_rounds=0]
// 1. `clients` browsers each rate a random problem and load a page, over and over, for
//    `seconds`; every rating must be answered 303 and be in the database afterwards, and
//    every card must agree with its newest review.
// 2. `kill_rounds` times: the same load for a few seconds, the server killed with SIGKILL
//    at a random moment, restarted; every rating it acknowledged must survive and the
//    file must pass its integrity check.
// Prints the figures; exits 1 when anything was lost or failed.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "app/db.h"
#include "support/page_study_set.h"
#include "support/rating_load.h"
#include "support/server_process.h"
#include "support/test_env.h"

namespace {

using namespace drillwise;
using namespace drillwise::testing;

long _rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::vector<int64_t> _problem_ids() {
    auto conn = db::connect();
    std::vector<int64_t> ids;
    for (const auto& row : conn.query("SELECT id FROM problems ORDER BY id")) ids.push_back(row[0].as_int());
    return ids;
}

std::map<std::string, std::string> _env(const TempDataDir& data, int port) {
    return {{"TALLOWAY_DATA", data.path().string()},
            {"TALLOWAY_PORT", std::to_string(port)},
            {"DRILLWISE_PARENT_WATCHDOG", "0"}};
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 50;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60;
    const int kill_rounds = argc > 3 ? std::atoi(argv[3]) : 0;
    TempDataDir data;
    seed_page_study_set(data.path());
    const auto ids = _problem_ids();
    int failed = 0;

    {
        const int port = free_port();
        ServerProcess server(_env(data, port));
        if (!server.wait_healthy(port)) {
            std::fprintf(stderr, "server did not start:\n%s\n", server.output().c_str());
            return 1;
        }
        const long rss_before = _rss_kb(server.pid());
        auto r = run_rating_load(port, ids, clients, seconds);
        const long rss_after = _rss_kb(server.pid());
        auto conn = db::connect();
        auto faults = rating_faults(conn, r.acknowledged);
        std::printf("soak: %d clients for %.0f s\n", clients, seconds);
        std::printf("  ratings: %lld acknowledged, %lld failed; latency p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                    (long long)r.ratings_ok, (long long)r.ratings_failed, r.rating_p50_ms, r.rating_p99_ms,
                    r.rating_max_ms);
        std::printf("  pages: %lld answered 200, %lld failed\n", (long long)r.pages_ok, (long long)r.pages_failed);
        std::printf("  database: %zu faults; server RSS %ld kB before, %ld kB after\n", faults.size(), rss_before,
                    rss_after);
        for (size_t i = 0; i < std::min<size_t>(faults.size(), 5); ++i) std::printf("    %s\n", faults[i].c_str());
        for (const auto& f : r.failures) std::printf("    %s\n", f.c_str());
        if (r.ratings_failed || r.pages_failed || !faults.empty()) failed = 1;
    }

    std::set<std::string> acknowledged;
    std::mt19937 rng(2026);
    int corrupt = 0, lost = 0;
    for (int round = 0; round < kill_rounds; ++round) {
        const int port = free_port();
        ServerProcess server(_env(data, port));
        if (!server.wait_healthy(port)) {
            std::fprintf(stderr, "server did not restart after a kill:\n%s\n", server.output().c_str());
            return 1;
        }
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 2000)(rng)));
            server.kill_now(SIGKILL);
        });
        auto r = run_rating_load(port, ids, 8, 2.5, uint64_t(round));
        killer.join();
        server.wait_exit();
        acknowledged.insert(r.acknowledged.begin(), r.acknowledged.end());
        auto conn = db::connect();
        if (conn.scalar("PRAGMA integrity_check").as_text() != "ok") ++corrupt;
        lost += int(rating_faults(conn, acknowledged).size());
    }
    if (kill_rounds) {
        std::printf("kill -9: %d rounds, %zu acknowledged ratings, %d corrupt files, %d lost or inconsistent\n",
                    kill_rounds, acknowledged.size(), corrupt, lost);
        if (corrupt || lost) failed = 1;
    }
    return failed;
}
