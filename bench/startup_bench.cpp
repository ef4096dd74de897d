// Start-up time of drillwise-server over several starts, each with a fresh data
// directory: from exec to the first 200 from GET /healthz, from exec to the first Today
// page (GET /, following its redirect to onboarding on a fresh folder), and the latter
// once more on the folder the previous start made. With the
// tiny fixed-response server, its exec -> first answer is measured in the same run,
// starts interleaved, as the floor the ratio is taken to.
//   startup_bench <path-to-drillwise-server> [starts=20] [path-to-tiny_server]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int _free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// One GET over a fresh connection; the status, and the Location of a redirect. 0 when
// nothing answers yet.
int _get(int port, const std::string& path, std::string* location = nullptr) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    int status = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nAccept: text/html\r\nAccept-Encoding: gzip, deflate, br\r\nConnection: close\r\n\r\n";
        if (write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
            std::string answer;
            char buf[65536];
            ssize_t n;
            // Read to the end of the body by its length: a kept-alive server would not close.
            while ((n = read(fd, buf, sizeof buf)) > 0) {
                answer.append(buf, static_cast<size_t>(n));
                const size_t head_end = answer.find("\r\n\r\n");
                if (head_end == std::string::npos) continue;
                const size_t cl = answer.find("Content-Length: ");
                const size_t length = cl != std::string::npos && cl < head_end ? std::strtoul(answer.c_str() + cl + 16, nullptr, 10) : 0;
                if (cl != std::string::npos && cl < head_end && answer.size() >= head_end + 4 + length) break;
            }
            if (answer.size() > 12) status = std::atoi(answer.c_str() + 9);
            if (location) {
                const size_t at = answer.find("\r\nLocation: ");
                if (at != std::string::npos) {
                    const size_t from = at + 12;
                    *location = answer.substr(from, answer.find("\r\n", from) - from);
                }
            }
        }
    }
    close(fd);
    return status;
}

bool _healthy(int port) { return _get(port, "/healthz") == 200; }

// Today's page as a browser reaches it: GET /, and where it redirects to.
bool _today(int port) {
    std::string location;
    const int status = _get(port, "/", &location);
    if (status == 200) return true;
    if (status < 300 || status >= 400 || location.empty()) return false;
    if (location.rfind("http", 0) == 0) location = location.substr(location.find('/', location.find("//") + 2));
    return _get(port, location) == 200;
}

// Milliseconds from exec of `argv` (with `env`) until `ready(port)`; the process is
// killed afterwards.
double _time_start(std::vector<std::string> args, std::vector<std::string> env, int port, bool (*ready)(int)) {
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    while (!ready(port)) usleep(200);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return ms;
}

void _report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s min %7.2f ms  median %7.2f ms  max %7.2f ms\n", what, ms.front(), ms[ms.size() / 2], ms.back());
}

double _median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <drillwise-server> [starts] [tiny_server]\n", argv[0]);
        return 2;
    }
    const int starts = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string tiny = argc > 3 ? argv[3] : "";
    std::vector<double> health, today, again, floor;
    for (int i = 0; i < starts; ++i) {
        const auto data = std::filesystem::temp_directory_path() /
                          ("drillwise-startup-" + std::to_string(getpid()) + "-" + std::to_string(i));
        auto start = [&](bool (*ready)(int)) {
            const int port = _free_port();
            return _time_start({argv[1]}, {"TALLOWAY_PORT=" + std::to_string(port), "TALLOWAY_DATA=" + data.string()},
                               port, ready);
        };
        health.push_back(start(_healthy));
        std::filesystem::remove_all(data);
        today.push_back(start(_today));
        // The same folder again: the start of every day after the first.
        again.push_back(start(_today));
        std::filesystem::remove_all(data);
        if (!tiny.empty()) {
            const int port = _free_port();
            floor.push_back(_time_start({tiny, std::to_string(port)}, {}, port,
                                        [](int p) { return _get(p, "/") == 200; }));
        }
    }
    std::printf("starts: %d\n", starts);
    _report("exec -> /healthz 200", health);
    _report("exec -> first Today page (fresh)", today);
    _report("exec -> first Today page (existing)", again);
    if (!floor.empty()) {
        _report("tiny server exec -> first answer", floor);
        std::printf("ratio of medians to the tiny server: /healthz %.1fx, Today page %.1fx fresh, %.1fx existing\n",
                    _median(health) / _median(floor), _median(today) / _median(floor),
                    _median(again) / _median(floor));
    }
    return 0;
}
