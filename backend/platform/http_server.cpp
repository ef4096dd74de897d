#include "platform/http_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace drillwise::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long the pool must be idle before freed memory is handed back to the system.
constexpr std::chrono::milliseconds TRIM_AFTER{1000};
constexpr std::chrono::milliseconds WATCH_PERIOD{250};

void _return_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The peer of a connected socket as text; "" when it has none.
std::string _peer(int sock) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
    char host[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        port = ntohs(a->sin6_port);
    }
    return std::string(host) + ":" + std::to_string(port);
}

}  // namespace

// ---- ElasticPool ------------------------------------------------------------------------

ElasticPool::ElasticPool(size_t min_workers, size_t max_workers, std::chrono::milliseconds idle_exit)
    : min_workers_(min_workers), max_workers_(std::max(min_workers, max_workers)), idle_exit_(idle_exit) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < min_workers_; ++i) {
        ++workers_;
        std::thread([this] { _work(); }).detach();
    }
}

ElasticPool::~ElasticPool() { shutdown(); }

void ElasticPool::enqueue(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(fn));
    trimmed_ = false;
    if (idle_ < jobs_.size() && workers_ < max_workers_) {
        ++workers_;
        std::thread([this] { _work(); }).detach();
    } else {
        wake_.notify_one();
    }
}

void ElasticPool::shutdown() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    ended_.wait(lock, [this] { return workers_ == 0; });
}

size_t ElasticPool::workers() const {
    std::lock_guard lock(mutex_);
    return workers_;
}

void ElasticPool::_work() {
    std::unique_lock lock(mutex_);
    auto idle_since = Clock::now();
    while (true) {
        if (!jobs_.empty()) {
            auto fn = std::move(jobs_.front());
            jobs_.pop_front();
            ++busy_;
            lock.unlock();
            try {
                fn();
            } catch (...) {
                // A job's failure is the job's; the worker serves on.
            }
            lock.lock();
            --busy_;
            idle_since = Clock::now();
            continue;
        }
        if (stopping_) break;
        ++idle_;
        const auto slice = std::min(TRIM_AFTER, idle_exit_);
        wake_.wait_for(lock, slice, [this] { return !jobs_.empty() || stopping_; });
        --idle_;
        if (!jobs_.empty() || stopping_) continue;
        const auto idle_for = Clock::now() - idle_since;
        if (busy_ == 0 && !trimmed_ && idle_for >= TRIM_AFTER) {
            // After a burst, glibc keeps the freed memory of every worker's arena;
            // hand it back once the whole pool has gone quiet.
            trimmed_ = true;
            lock.unlock();
            _return_free_memory();
            lock.lock();
            continue;
        }
        if (idle_for >= idle_exit_ && workers_ > min_workers_) break;
    }
    --workers_;
    ended_.notify_all();
}

// ---- HttpServer -------------------------------------------------------------------------

namespace {

std::string _peer_of(const httplib::Request& req) { return req.remote_addr + ":" + std::to_string(req.remote_port); }

int _local_port(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return -1;
}

// The connected sockets of this process whose local port is `port`: peer to descriptor.
std::map<std::string, int> _connections_on(int port) {
    std::map<std::string, int> found;
#ifdef __linux__
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) || _local_port(fd) != port) continue;
        std::string peer = _peer(fd);
        if (peer.empty() || peer == ":0") continue;  // the listening socket has no peer
        found.emplace(std::move(peer), fd);
    }
#else
    (void)port;
#endif
    return found;
}

}  // namespace

HttpServer::HttpServer(HttpServerLimits limits) : limits_(limits) {
    new_task_queue = [l = limits_] { return new ElasticPool(l.min_workers, l.max_workers, l.idle_worker_exit); };
    set_keep_alive_max_count(limits_.keep_alive_max_requests);
    // Applied to the listening socket when it is made: remember it, so the watcher knows
    // which connections are ours. Without SO_REUSEPORT: a second backend on a port in
    // use must fail, not share it.
    set_socket_options([this](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        std::lock_guard lock(mutex_);
        listen_fd_ = sock;
    });
    watcher_ = std::thread([this] { _watch_deadlines(); });
}

HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_watch_.notify_all();
    watcher_.join();
}

int HttpServer::bind_loopback(int port) {
    int bound = port;
    if (port == 0) {
        bound = bind_to_any_port("127.0.0.1");
    } else if (!bind_to_port("127.0.0.1", port)) {
        return -1;
    }
    if (bound <= 0) return -1;
    std::lock_guard lock(mutex_);
    if (listen_fd_ >= 0) ::listen(listen_fd_, SOMAXCONN);
    return bound;
}

void HttpServer::request_read(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    connections_[_peer_of(req)] = {true, Clock::now()};
}

void HttpServer::awaiting_next_request(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    connections_[_peer_of(req)] = {false, Clock::now()};
}

void HttpServer::hold_until_ready() { held_ = true; }

void HttpServer::ready() {
    {
        std::lock_guard lock(ready_mutex_);
        held_ = false;
    }
    ready_changed_.notify_all();
}

void HttpServer::wait_until_ready() {
    // Every request passes here; once ready, none takes the lock.
    if (!held_) return;
    std::unique_lock lock(ready_mutex_);
    ready_changed_.wait(lock, [this] { return !held_; });
}

void HttpServer::_watch_deadlines() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        stop_watch_.wait_for(lock, WATCH_PERIOD, [this] { return stopping_; });
        if (stopping_ || listen_fd_ < 0) continue;
        lock.unlock();
        _enforce_deadlines();
        lock.lock();
    }
}

void HttpServer::_enforce_deadlines() {
    int port;
    {
        std::lock_guard lock(mutex_);
        port = _local_port(listen_fd_);
    }
    if (port <= 0) return;
    const auto open = _connections_on(port);
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();)
        it = open.count(it->first) ? std::next(it) : connections_.erase(it);
    for (const auto& [peer, fd] : open) {
        auto [it, fresh] = connections_.try_emplace(peer, Connection{false, now});
        if (fresh || it->second.serving || now - it->second.since < limits_.request_read_deadline) continue;
        // Past its deadline while still sending its request: end the connection, which
        // wakes the worker blocked reading it.
        ::shutdown(fd, SHUT_RDWR);
        it->second.serving = true;  // once
    }
}

}  // namespace drillwise::platform
