// The HTTP server of a desktop backend: httplib's request handling over a reader of its
// own (request_reader.h), which gathers each request on one thread and hands it to a
// worker only once it is there, so that slow or stalled clients hold no worker and the
// health probe is answered at once however many of them there are. The workers come
// from a pool that grows under load and shrinks again when idle (so a quiet backend
// keeps few threads and little memory).
//
// A request must arrive within a deadline: from the moment it is awaited (the connection
// opened, or the answer before it written) until its headers and body are read. A
// connection past it is closed.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/request_reader.h"

namespace drillwise::platform {

// A pool of worker threads for httplib: `min_workers` stay, up to `max_workers` more are
// started while every worker is busy, and a worker idle for `idle_exit` ends again. A job
// goes to the idle worker that finished a job last, whose caches (its database
// connection, its memory) are warm, so that a steady load stays on few workers and the others end.
// A worker that has been idle for a second after a job lets go of what it holds: it
// calls `on_quiet` (with `warm` true when it did the pool's latest job, the one the next
// job goes to, which may keep its caches), then hands the memory it freed back to the
// system. After a burst from many clients, memory then falls back within seconds
// instead of when the workers end. Thread-safe.
class ElasticPool : public httplib::TaskQueue {
  public:
    using QuietHook = std::function<void(bool warm)>;
    ElasticPool(size_t min_workers, size_t max_workers, std::chrono::milliseconds idle_exit,
                QuietHook on_quiet = {});
    ~ElasticPool() override;
    void enqueue(std::function<void()> fn) override;
    // Lets queued jobs finish, then waits until every worker has ended.
    void shutdown() override;
    // Workers alive now (busy or idle).
    size_t workers() const;

  private:
    // An idle worker, waiting to be woken for a job.
    struct Idle {
        std::condition_variable wake;
        bool woken = false;
        uint64_t last_job = 0;  // jobs_done_ when the worker finished its latest job
    };
    void _work();
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::list<std::function<void()>> jobs_;
    size_t min_workers_, max_workers_;
    std::chrono::milliseconds idle_exit_;
    size_t workers_ = 0;
    std::vector<Idle*> idle_;
    size_t busy_ = 0;
    uint64_t jobs_done_ = 0;
    QuietHook on_quiet_;
    bool stopping_ = false;
};

struct HttpServerLimits {
    size_t min_workers = 4;
    size_t max_workers = 64;
    std::chrono::milliseconds idle_worker_exit{30'000};
    // From the request awaited to the whole request read (see above).
    std::chrono::milliseconds request_read_deadline{10'000};
    // Requests on one kept-alive connection before it is closed.
    size_t keep_alive_max_requests = 1000;
};

class HttpServer : public httplib::Server {
  public:
    explicit HttpServer(HttpServerLimits limits = {});

    // Binds to 127.0.0.1 at `port` (0: any free port) with a listen queue as long as the
    // system allows (the library's own is 5, and a browser opening many connections at
    // once then meets resets). Returns the port, or -1 when it cannot be bound.
    int bind_loopback(int port);

    // Start-up work that runs once the socket listens (bringing the database up to date)
    // is awaited by the requests that need it: after hold_until_ready(),
    // wait_until_ready() blocks until ready() is called. Without hold_until_ready()
    // nothing waits. Thread-safe.
    void hold_until_ready();
    void ready();
    void wait_until_ready();

    // What a worker lets go of once it has been idle a second after a job (ElasticPool's
    // on_quiet), run on that worker. Set before listening.
    void on_worker_quiet(ElasticPool::QuietHook hook) { on_worker_quiet_ = std::move(hook); }

  private:
    // The library hands each accepted connection here; it goes to the reader.
    bool process_and_close_socket(socket_t sock) override;
    // The start and the end of a listen() (the library makes and ends its task queue
    // there): the worker pool and the reader live as long as it.
    void _start_serving();
    void _stop_serving();
    // On a worker: answers the request the reader gathered on `conn`, then gives the
    // connection back to the reader for its next request, or lets it close.
    void _serve(const std::shared_ptr<HttpConnection>& conn);

    HttpServerLimits limits_;
    ElasticPool::QuietHook on_worker_quiet_;
    std::unique_ptr<ElasticPool> pool_;
    std::unique_ptr<RequestReader> reader_;
    std::mutex ready_mutex_;
    std::condition_variable ready_changed_;
    std::atomic<bool> held_{false};
};

}  // namespace drillwise::platform
