// The server's memory as a desktop sees it, with the real binary on the large study set:
// resident size after start, after the first page, right after a burst of page loads
// (every page of the navigation, a browser's headers), and 2 and 5 seconds after it. Two
// bursts, each on a fresh server: `requests` loads from one browser, then `burst` loads
// from eight browsers at once (each holding a worker, so the pool grows to eight or more).
//   memory_bench [requests=10000] [burst=3000]
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/page_study_set.h"
#include "support/server_process.h"
#include "support/test_env.h"

namespace {

using namespace drillwise::testing;

long _rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

const char* PAGES[] = {"/", "/review/1", "/reviews", "/problems", "/animations", "/calendar", "/progress", "/settings"};

struct Figures {
    double start = 0, first = 0, right_after = 0, after_2s = 0, after_5s = 0;
    int failed = 0;
};

Figures _burst(const TempDataDir& data, int clients, int requests) {
    Figures f;
    const int port = free_port();
    ServerProcess server({{"TALLOWAY_DATA", data.path().string()},
                          {"TALLOWAY_PORT", std::to_string(port)},
                          {"DRILLWISE_PARENT_WATCHDOG", "0"}});
    if (!server.wait_healthy(port)) {
        f.failed = -1;
        return f;
    }
    auto mb = [&] { return double(_rss_kb(server.pid())) / 1024.0; };
    f.start = mb();
    httplib::Client first("127.0.0.1", port);
    first.Get("/");
    f.first = mb();

    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> browsers;
    for (int b = 0; b < clients; ++b)
        browsers.emplace_back([&] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_keep_alive(true);
            httplib::Headers headers = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"},
                                        {"Accept-Encoding", "gzip, deflate, br"}};
            for (int i; (i = next++) < requests;) {
                auto res = cli.Get(PAGES[i % std::size(PAGES)], headers);
                if (!res || res->status != 200) ++failed;
            }
        });
    for (auto& t : browsers) t.join();
    f.right_after = mb();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    f.after_2s = mb();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    f.after_5s = mb();
    f.failed = failed.load();
    return f;
}

void _print(const char* who, int requests, const Figures& f) {
    std::printf("%-10s %6d loads: %5.1f MB at start, %5.1f MB after the first page, %5.1f MB right after, "
                "%5.1f MB 2 s after, %5.1f MB 5 s after (%d failed)\n",
                who, requests, f.start, f.first, f.right_after, f.after_2s, f.after_5s, f.failed);
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int burst = argc > 2 ? std::atoi(argv[2]) : 3000;
    TempDataDir data;
    seed_page_study_set(data.path());
    std::printf("server resident memory (the page study set, %d reviews)\n", PAGE_SET_REVIEWS);
    const Figures one = _burst(data, 1, requests);
    _print("1 client", requests, one);
    const Figures eight = _burst(data, 8, burst);
    _print("8 clients", burst, eight);
    return one.failed || eight.failed ? 1 : 0;
}
