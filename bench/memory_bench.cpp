// The server's memory as a desktop sees it, with the real binary on the large study set:
// resident size after start, after the first page, after `requests` page loads from
// eight browsers at once (every page of the navigation, a browser's headers), and after
// a few seconds of quiet.
//   memory_bench [requests=10000]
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

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::atoi(argv[1]) : 10000;
    TempDataDir data;
    seed_page_study_set(data.path());
    const int port = free_port();
    ServerProcess server({{"TALLOWAY_DATA", data.path().string()},
                          {"TALLOWAY_PORT", std::to_string(port)},
                          {"DRILLWISE_PARENT_WATCHDOG", "0"}});
    if (!server.wait_healthy(port)) return 1;
    const long at_start = _rss_kb(server.pid());
    httplib::Client first("127.0.0.1", port);
    first.Get("/");
    const long first_page = _rss_kb(server.pid());

    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> browsers;
    for (int b = 0; b < 8; ++b)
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
    const long after_load = _rss_kb(server.pid());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long after_quiet = _rss_kb(server.pid());
    std::printf("server RSS: %.1f MB at start, %.1f MB after the first page, %.1f MB after %d requests "
                "(%d failed), %.1f MB after 3 s of quiet\n",
                at_start / 1024.0, first_page / 1024.0, after_load / 1024.0, requests, failed.load(),
                after_quiet / 1024.0);
    return failed ? 1 : 0;
}
