// The HTTP server of a desktop backend: httplib's server with a worker pool that grows
// under load and shrinks again when idle (so a quiet backend keeps few threads and little
// memory), and a deadline on reading each request, so that slow or stalled clients can
// hold a worker only for a bounded time and a new connection always finds one.
//
// The deadline covers the wait for a request's headers and body (also between the
// requests of a kept-alive connection) until the routing says it has the whole request
// (request_read). A connection past its deadline is shut down, which ends the blocked
// read, and its worker goes back to the pool. The server finds its open connections in
// /proc/self/fd, so the deadline applies on Linux only.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace drillwise::platform {

// A pool of worker threads for httplib: `min_workers` stay, up to `max_workers` more are
// started while every worker is busy, and a worker idle for `idle_exit` ends again. When
// the whole pool has been idle for a moment, freed memory goes back to the system.
// Thread-safe.
class ElasticPool : public httplib::TaskQueue {
  public:
    ElasticPool(size_t min_workers, size_t max_workers, std::chrono::milliseconds idle_exit);
    ~ElasticPool() override;
    void enqueue(std::function<void()> fn) override;
    // Lets queued jobs finish, then waits until every worker has ended.
    void shutdown() override;
    // Workers alive now (busy or idle).
    size_t workers() const;

  private:
    void _work();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::list<std::function<void()>> jobs_;
    size_t min_workers_, max_workers_;
    std::chrono::milliseconds idle_exit_;
    size_t workers_ = 0;
    size_t idle_ = 0;
    size_t busy_ = 0;
    bool trimmed_ = true;
    bool stopping_ = false;
};

struct HttpServerLimits {
    size_t min_workers = 4;
    size_t max_workers = 64;
    std::chrono::milliseconds idle_worker_exit{30'000};
    // From the first byte awaited to the whole request read.
    std::chrono::milliseconds request_read_deadline{10'000};
    // Requests on one kept-alive connection before it is closed.
    size_t keep_alive_max_requests = 1000;
};

class HttpServer : public httplib::Server {
  public:
    explicit HttpServer(HttpServerLimits limits = {});
    ~HttpServer() override;

    // Binds to 127.0.0.1 at `port` (0: any free port) with a listen queue as long as the
    // system allows (the library's own is 5, and a browser opening many connections at
    // once then meets resets). Returns the port, or -1 when it cannot be bound.
    int bind_loopback(int port);

    // Called by whatever has read the whole of `req` (the routing, or a handler that
    // reads its body itself): the read deadline no longer applies to its connection
    // while the answer is made. Thread-safe.
    void request_read(const httplib::Request& req);
    // Called after the answer to `req` was written: the next request of the kept-alive
    // connection is awaited under a fresh deadline. Thread-safe.
    void awaiting_next_request(const httplib::Request& req);

    // Start-up work that runs once the socket listens (bringing the database up to date)
    // is awaited by the requests that need it: after hold_until_ready(),
    // wait_until_ready() blocks until ready() is called. Without hold_until_ready()
    // nothing waits. Thread-safe.
    void hold_until_ready();
    void ready();
    void wait_until_ready();

  private:
    struct Connection {
        bool serving = false;  // its request is read; the handler or the answer runs
        std::chrono::steady_clock::time_point since;
    };
    void _watch_deadlines();
    void _enforce_deadlines();
    HttpServerLimits limits_;
    std::mutex mutex_;
    std::condition_variable stop_watch_;
    bool stopping_ = false;
    int listen_fd_ = -1;
    // Open connections by peer address ("127.0.0.1:50412").
    std::map<std::string, Connection> connections_;
    std::thread watcher_;
    std::mutex ready_mutex_;
    std::condition_variable ready_changed_;
    std::atomic<bool> held_{false};
};

}  // namespace drillwise::platform
