// The health probe and the Today page while slow clients hold connections, with the real
// binary on the page study set. First a quiet phase, then `connections` clients each
// send the start of a request and then one header byte every 500 ms, never finishing it,
// and connect again whenever the server drops them. In both phases a probe asks for
// /healthz and for / (as a browser) on a fresh connection every 250 ms, as the desktop
// shell does. Prints the median, the 90th percentile and the longest wait of each, and
// how many were not answered within 20 s. Fails when one was not answered or a median
// under load is 50 ms or more.
//   slow_clients_bench [connections=600] [seconds=20]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/page_study_set.h"
#include "support/server_process.h"
#include "support/test_env.h"

namespace {

using namespace drillwise::testing;
using Clock = std::chrono::steady_clock;

constexpr auto BYTE_EVERY = std::chrono::milliseconds(500);
constexpr auto PROBE_EVERY = std::chrono::milliseconds(250);
constexpr int PROBE_TIMEOUT_S = 20;

int _connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const char* start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ::send(fd, start, std::strlen(start), MSG_NOSIGNAL);
    return fd;
}

// Keeps `count` trickling connections open until `stop`; counts the reconnections.
void _trickle(int port, int count, const std::atomic<bool>& stop, std::atomic<long>& reconnects) {
    struct Slow {
        int fd;
        Clock::time_point next;
        size_t sent = 0;  // header bytes so far: a header line again and again, never a blank line
    };
    std::vector<Slow> slow;
    const auto begin = Clock::now();
    for (int i = 0; i < count && !stop; ++i) slow.push_back({_connect(port), begin + BYTE_EVERY * i / count});
    const std::string header = "X-Slow: a\r\n";
    std::vector<pollfd> fds;
    while (!stop) {
        // A connection the server closed reads as the end: connect again.
        fds.clear();
        for (const auto& s : slow) fds.push_back({s.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 0);
        const auto now = Clock::now();
        for (size_t i = 0; i < slow.size(); ++i) {
            Slow& s = slow[i];
            bool dropped = s.fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR));
            if (!dropped && s.next <= now) {
                dropped = ::send(s.fd, &header[s.sent++ % header.size()], 1, MSG_NOSIGNAL) != 1;
                s.next += BYTE_EVERY;
            }
            if (dropped) {
                if (s.fd >= 0) ::close(s.fd);
                s.fd = _connect(port);
                s.next = now + BYTE_EVERY;
                s.sent = 0;
                ++reconnects;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const auto& s : slow)
        if (s.fd >= 0) ::close(s.fd);
}

struct Waits {
    std::vector<double> ms;
    int unanswered = 0;
};

// Probes /healthz and / in turn for `seconds`.
void _probe(int port, int seconds, Waits& health, Waits& today) {
    const httplib::Headers browser = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"},
                                      {"Accept-Encoding", "gzip, deflate, br"}};
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int i = 0; Clock::now() < end; ++i) {
        httplib::Client cli("127.0.0.1", port);
        cli.set_connection_timeout(PROBE_TIMEOUT_S, 0);
        cli.set_read_timeout(PROBE_TIMEOUT_S, 0);
        const bool page = i % 2;
        const auto start = Clock::now();
        auto res = page ? cli.Get("/", browser) : cli.Get("/healthz");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        Waits& w = page ? today : health;
        if (res && res->status == 200)
            w.ms.push_back(ms);
        else
            ++w.unanswered;
        std::this_thread::sleep_until(start + PROBE_EVERY);
    }
}

double _quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

void _report(const char* phase, const char* what, const Waits& w) {
    std::printf("%-26s %-9s median %8.1f ms  p90 %8.1f ms  longest %8.1f ms  answered %3zu  unanswered %d\n", phase,
                what, _quantile(w.ms, 0.5), _quantile(w.ms, 0.9), _quantile(w.ms, 1.0), w.ms.size(), w.unanswered);
}

}  // namespace

int main(int argc, char** argv) {
    const int connections = argc > 1 ? std::atoi(argv[1]) : 600;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    // Room for the slow connections on both sides (the server inherits the limit).
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    TempDataDir data;
    seed_page_study_set(data.path());
    const int port = free_port();
    ServerProcess server({{"TALLOWAY_DATA", data.path().string()},
                          {"TALLOWAY_PORT", std::to_string(port)},
                          {"DRILLWISE_PARENT_WATCHDOG", "0"}});
    if (!server.wait_healthy(port)) return 1;

    Waits quiet_health, quiet_today;
    _probe(port, 5, quiet_health, quiet_today);

    std::atomic<bool> stop{false};
    std::atomic<long> reconnects{0};
    std::thread attack([&] { _trickle(port, connections, stop, reconnects); });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every slow client has begun
    Waits health, today;
    _probe(port, seconds, health, today);
    stop = true;
    attack.join();

    const std::string loaded = std::to_string(connections) + " slow clients";
    _report("quiet", "/healthz", quiet_health);
    _report("quiet", "/", quiet_today);
    _report(loaded.c_str(), "/healthz", health);
    _report(loaded.c_str(), "/", today);
    std::printf("slow clients reconnected %ld times after the server dropped them\n", reconnects.load());
    const bool ok = health.unanswered == 0 && today.unanswered == 0 && _quantile(health.ms, 0.5) < 50 &&
                    _quantile(today.ms, 0.5) < 50;
    std::printf("%s\n", ok ? "ok" : "FAILED: a probe went unanswered or a median reached 50 ms");
    return ok ? 0 : 1;
}
