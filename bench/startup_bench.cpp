// Start-up time of drillwise-server: from exec to the first 200 from GET /healthz,
// over several starts, each with a fresh data directory.
//   startup_bench <path-to-drillwise-server> [starts=20]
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

bool _healthy(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string req = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        if (write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
            char buf[256];
            ssize_t n = read(fd, buf, sizeof buf - 1);
            if (n > 12) {
                buf[n] = 0;
                ok = std::strncmp(buf + 9, "200", 3) == 0;
            }
        }
    }
    close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <drillwise-server> [starts]\n", argv[0]);
        return 2;
    }
    int starts = argc > 2 ? std::atoi(argv[2]) : 20;
    std::vector<double> ms;
    for (int i = 0; i < starts; ++i) {
        int port = _free_port();
        auto data = std::filesystem::temp_directory_path() / ("drillwise-startup-" + std::to_string(getpid()) + "-" + std::to_string(i));
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            std::string p = "TALLOWAY_PORT=" + std::to_string(port), d = "TALLOWAY_DATA=" + data.string();
            char* envp[] = {p.data(), d.data(), nullptr};
            freopen("/dev/null", "w", stdout);
            execle(argv[1], argv[1], nullptr, envp);
            _exit(127);
        }
        while (!_healthy(port)) usleep(200);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::filesystem::remove_all(data);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("starts: %d  exec -> /healthz 200: min %.2f ms  median %.2f ms  max %.2f ms\n", starts, ms.front(),
                ms[ms.size() / 2], ms.back());
    return 0;
}
