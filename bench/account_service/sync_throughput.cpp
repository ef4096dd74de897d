// Push and pull throughput of drillwise-account-service, on SQLite and on PostgreSQL
// (a throw-away cluster with fsync on), with 50 devices at once:
//   spread    50 devices in 50 accounts (a study group: no two pushes share a lock)
//   shared    50 devices in one account (every push waits for the account's lock)
//   100k      one device pulling 100,000 events of one account, pages of 200
// Events are in upload form with a ~300-byte payload, pushed in batches of 49. Exits 1
// when any push or pull is refused (a refused push is lost work, not throughput).
//
//   account_service_bench [--engine sqlite|postgres|both] [--batches N]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "account_service/support/api_client.h"
#include "account_service/support/postgres_cluster.h"
#include "account_service/support/service_process.h"

using namespace drillwise::account_service::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr int DEVICES = 50;
constexpr int BATCH = 49;

// Pushes and pulls refused over the whole run.
std::atomic<int> refused{0};

double _seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `work(device)` on DEVICES threads at once; the wall time in seconds.
template <class F>
double _all_devices(F work) {
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int d = 0; d < DEVICES; ++d) threads.emplace_back(work, d);
    for (auto& t : threads) t.join();
    return _seconds_since(start);
}

// Pushes `batches` batches from device `d`; returns the events accepted.
int64_t _push_batches(int port, const std::string& token, int d, int batches, const std::string& tag) {
    ApiClient api(port);
    int64_t accepted = 0;
    for (int b = 0; b < batches; ++b) {
        json events = json::array();
        for (int i = 0; i < BATCH; ++i)
            events.push_back(make_event(tag + "-" + std::to_string(d) + "-" + std::to_string(b) + "-" + std::to_string(i), 200));
        auto answer = api.push(token, events, "device-" + std::to_string(d));
        if (answer.status != 200) {
            std::fprintf(stderr, "push failed: %d %s (device %d, batch %d)\n", answer.status, answer.text.c_str(), d, b);
            ++refused;
            return accepted;
        }
        accepted += answer.body["accepted"].get<int64_t>();
    }
    return accepted;
}

// Pulls the whole account; returns the events received.
int64_t _pull_all(int port, const std::string& token) {
    ApiClient api(port);
    int64_t cursor = 0, received = 0;
    while (true) {
        auto page = api.pull(token, cursor, 200);
        if (page.status != 200) {
            std::fprintf(stderr, "pull failed: %d %s\n", page.status, page.text.c_str());
            ++refused;
            return received;
        }
        received += static_cast<int64_t>(page.body["events"].size());
        cursor = page.body["cursor"];
        if (!page.body["has_more"].get<bool>()) return received;
    }
}

void _run(const std::string& engine, const std::string& db, int batches) {
    ServiceProcess service(db, {"--threads", "64"});
    if (!service.ready()) {
        std::fprintf(stderr, "%s: the service did not start:\n%s\n", engine.c_str(), service.output().c_str());
        ++refused;
        return;
    }
    int port = service.port();
    add_user(db, "shared");
    std::vector<std::string> spread_tokens, shared_tokens;
    for (int d = 0; d < DEVICES; ++d) {
        add_user(db, "user" + std::to_string(d));
        spread_tokens.push_back(sign_in(port, db, "user" + std::to_string(d)));
        shared_tokens.push_back(sign_in(port, db, "shared"));
    }

    auto report = [&](const char* what, int64_t events, double secs) {
        std::printf("%-9s %-38s %9lld events %7.2f s %10.0f events/s\n", engine.c_str(), what,
                    static_cast<long long>(events), secs, events / secs);
        std::fflush(stdout);
    };
    std::atomic<int64_t> total{0};
    double t = _all_devices([&](int d) { total += _push_batches(port, spread_tokens[d], d, batches, "s"); });
    report("push, 50 devices in 50 accounts", total, t);
    total = 0;
    t = _all_devices([&](int d) { total += _pull_all(port, spread_tokens[d]); });
    report("pull, 50 devices in 50 accounts", total, t);

    // 100,000 events into one account by its 50 devices (the last batch tops it up).
    int shared_batches = 100000 / (DEVICES * BATCH) + 1;
    total = 0;
    t = _all_devices([&](int d) { total += _push_batches(port, shared_tokens[d], d, shared_batches, "h"); });
    report("push, 50 devices in one account", total, t);
    int64_t in_account = total;
    total = 0;
    t = _all_devices([&](int d) {
        if (d < 10) total += _pull_all(port, shared_tokens[d]);
    });
    report("pull, 10 devices of one account, all", total, t);
    auto start = std::chrono::steady_clock::now();
    int64_t got = _pull_all(port, shared_tokens[0]);
    report(("pull " + std::to_string(in_account) + " events, one device").c_str(), got, _seconds_since(start));
}

}  // namespace

int main(int argc, char** argv) {
    std::string engine = "both";
    int batches = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--engine") engine = argv[i + 1];
        else if (flag == "--batches") batches = std::atoi(argv[i + 1]);
    }
    std::printf("engine    case                                      events        time    throughput\n");
    if (engine == "sqlite" || engine == "both") {
        fs::path dir = fs::temp_directory_path() / ("drillwise-account-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        _run("sqlite", "sqlite://" + (dir / "bench.db").string(), batches);
        fs::remove_all(dir);
    }
    if (engine == "postgres" || engine == "both") {
        PostgresCluster cluster(true);
        if (!cluster.running()) {
            std::fprintf(stderr, "postgres skipped: %s\n", cluster.why_not().c_str());
            return 0;
        }
        _run("postgres", cluster.new_database(), batches);
    }
    if (refused > 0) {
        std::fprintf(stderr, "FAILED: %d pushes or pulls were refused\n", refused.load());
        return 1;
    }
    return 0;
}
