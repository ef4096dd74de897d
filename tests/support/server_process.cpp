/*
 * Starts the server binary in a child process with a hand-built environment and watches it from
 * the test. The constructor forks and returns at once, so a test calls wait_healthy before sending
 * requests. Everything that asks about the child's end goes through running(), which collects the
 * exit status once and keeps it in status_. Both output streams go to a temporary log file, which
 * output() reads and the destructor deletes.
 */
#include "support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace drillwise::testing {

// Binding to port 0 makes the kernel choose a port, and getsockname reads it back. The socket is
// closed before returning, so the number is not reserved.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

ServerProcess::ServerProcess(const std::map<std::string, std::string>& env) {
    std::random_device rd;
    log_path_ = "/tmp/drillwise-server-" + std::to_string(rd()) + ".log";
    std::vector<std::string> entries;
    if (const char* path = std::getenv("PATH")) entries.push_back(std::string("PATH=") + path);
    // Sanitizer runtimes of the test build need their own settings passed along.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(name)) entries.push_back(std::string(name) + "=" + v);
    // So are the allocator's (MIMALLOC_*), for benchmarks that try its options.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("MIMALLOC_", 0) == 0) entries.emplace_back(*e);
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    // Pointers are taken only after `entries` is complete: another push_back could move the
    // strings and leave these dangling.
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Built before the fork, so the child has nothing to allocate between fork and execve.
    std::string bin = DRILLWISE_SERVER_BIN;
    pid_ = fork();
    if (pid_ == 0) {
        int fd = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        char* argv[] = {bin.data(), nullptr};
        execve(bin.c_str(), argv, envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, and wait_exit then reports 127.
        _exit(127);
    }
}

ServerProcess::~ServerProcess() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        wait_exit(5);
    }
    std::remove(log_path_.c_str());
}

// A status_ of -1 means the child has not been reaped yet. waitpid hands out the status only once,
// so it is stored; death by SIGKILL (9) becomes 128 + 9 = 137.
bool ServerProcess::running() {
    if (status_ != -1) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == 0) return true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
}

int ServerProcess::wait_exit(double timeout_s) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (std::chrono::steady_clock::now() < end) {
        if (!running()) return status_;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Only sends the signal; a later running() or wait_exit() collects the result.
void ServerProcess::kill_now(int sig) { ::kill(pid_, sig); }

bool ServerProcess::wait_healthy(int port, double timeout_s) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(0, 200000);
    while (std::chrono::steady_clock::now() < end) {
        // A server that died during start-up ends the wait at once instead of using up the
        // timeout.
        if (!running()) return false;
        auto res = cli.Get("/healthz");
        if (res && res->status == 200) {
            // The static file is held back until start-up work is done, so this read gets up to 30
            // seconds, even past `timeout_s`. Any HTTP answer counts, whatever its status.
            cli.set_read_timeout(30, 0);
            return static_cast<bool>(cli.Get("/static/style.css"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string ServerProcess::output() const {
    std::ifstream in(log_path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace drillwise::testing
