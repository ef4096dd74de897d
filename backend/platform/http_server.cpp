#include "platform/http_server.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace drillwise::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a worker must be idle after a job before it lets go of what it holds.
constexpr std::chrono::milliseconds TRIM_AFTER{1000};

// Hands the memory this thread freed back to the system. Under mimalloc (the server
// links it where it is installed; found at run time, so nothing else depends on it),
// each thread's heap keeps what the thread freed until the thread allocates again or
// ends, so an idle worker collects its own; under glibc, its arenas are trimmed.
//
// mimalloc also keeps freed spans committed for a delay (mi_option_decommit_delay and
// mi_option_segment_decommit_delay, 25 ms and more), and looks again only when the
// thread next allocates: a worker that stays idle after a burst kept them for good
// (69 MB two seconds after 3,000 pages from eight clients). The delays are set to zero
// only around this collection: with zero delays all the time a page costs several
// times its CPU in page faults.
void _return_free_memory() {
    using Collect = void (*)(bool);
    using OptionGet = long (*)(int);
    using OptionSet = void (*)(int, long);
    static const Collect mi_collect = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "mi_collect"));
    static const OptionGet mi_option_get = reinterpret_cast<OptionGet>(dlsym(RTLD_DEFAULT, "mi_option_get"));
    static const OptionSet mi_option_set = reinterpret_cast<OptionSet>(dlsym(RTLD_DEFAULT, "mi_option_set"));
    if (mi_collect) {
        // mimalloc 2.0's mi_option_decommit_delay and mi_option_segment_decommit_delay.
        constexpr int DECOMMIT_DELAY = 15, SEGMENT_DECOMMIT_DELAY = 23;
        const bool tune = mi_option_get && mi_option_set;
        long delay = 0, segment_delay = 0;
        if (tune) {
            delay = mi_option_get(DECOMMIT_DELAY);
            segment_delay = mi_option_get(SEGMENT_DECOMMIT_DELAY);
            mi_option_set(DECOMMIT_DELAY, 0);
            mi_option_set(SEGMENT_DECOMMIT_DELAY, 0);
        }
        mi_collect(true);
        if (tune) {
            mi_option_set(DECOMMIT_DELAY, delay);
            mi_option_set(SEGMENT_DECOMMIT_DELAY, segment_delay);
        }
        return;
    }
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace

// ---- ElasticPool ------------------------------------------------------------------------

ElasticPool::ElasticPool(size_t min_workers, size_t max_workers, std::chrono::milliseconds idle_exit,
                         QuietHook on_quiet)
    : min_workers_(min_workers),
      max_workers_(std::max(min_workers, max_workers)),
      idle_exit_(idle_exit),
      on_quiet_(std::move(on_quiet)) {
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
    if (!idle_.empty()) {
        // Workers wake now and then to check their idle time and wait again, so the
        // order of the list says nothing; the one that worked last is the warm one.
        auto last = std::max_element(idle_.begin(), idle_.end(),
                                     [](const Idle* a, const Idle* b) { return a->last_job < b->last_job; });
        Idle* chosen = *last;
        idle_.erase(last);
        chosen->woken = true;
        chosen->wake.notify_one();
    } else if (workers_ < max_workers_) {
        ++workers_;
        std::thread([this] { _work(); }).detach();
    }
}

void ElasticPool::shutdown() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    for (Idle* idle : idle_) {
        idle->woken = true;
        idle->wake.notify_one();
    }
    idle_.clear();
    ended_.wait(lock, [this] { return workers_ == 0; });
}

size_t ElasticPool::workers() const {
    std::lock_guard lock(mutex_);
    return workers_;
}

void ElasticPool::_work() {
    std::unique_lock lock(mutex_);
    auto idle_since = Clock::now();
    uint64_t my_last_job = 0;  // jobs_done_ when this worker finished its latest job
    bool holding = false;      // a job ran since this worker last let go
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
            my_last_job = ++jobs_done_;
            holding = true;
            idle_since = Clock::now();
            continue;
        }
        if (stopping_) break;
        Idle me;
        me.last_job = my_last_job;
        idle_.push_back(&me);
        me.wake.wait_for(lock, std::min(TRIM_AFTER, idle_exit_), [&me] { return me.woken; });
        if (!me.woken) idle_.erase(std::find(idle_.begin(), idle_.end(), &me));
        if (!jobs_.empty() || stopping_) continue;
        const auto idle_for = Clock::now() - idle_since;
        if (holding && idle_for >= TRIM_AFTER) {
            // After a burst every worker holds caches and freed memory of its own.
            holding = false;
            const bool warm = my_last_job == jobs_done_;
            lock.unlock();
            try {
                if (on_quiet_) on_quiet_(warm);
            } catch (...) {
                // Letting go is best effort; the worker serves on.
            }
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

// The library passes every accepted connection to its task queue and ends the queue when
// it stops listening: this one hands the connection on at once (to the reader) and, at
// the end, stops serving.
class AcceptQueue : public httplib::TaskQueue {
  public:
    explicit AcceptQueue(std::function<void()> on_shutdown) : on_shutdown_(std::move(on_shutdown)) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { on_shutdown_(); }

  private:
    std::function<void()> on_shutdown_;
};

int _milliseconds(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

}  // namespace

HttpServer::HttpServer(HttpServerLimits limits) : limits_(limits) {
    new_task_queue = [this] {
        _start_serving();
        return new AcceptQueue([this] { _stop_serving(); });
    };
    set_keep_alive_max_count(limits_.keep_alive_max_requests);
    // Without SO_REUSEPORT: a second backend on a port in use must fail, not share it.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

int HttpServer::bind_loopback(int port) {
    int bound = port;
    if (port == 0) {
        bound = bind_to_any_port("127.0.0.1");
    } else if (!bind_to_port("127.0.0.1", port)) {
        return -1;
    }
    if (bound <= 0) return -1;
    ::listen(svr_sock_, SOMAXCONN);
    return bound;
}

void HttpServer::_start_serving() {
    pool_ = std::make_unique<ElasticPool>(limits_.min_workers, limits_.max_workers, limits_.idle_worker_exit,
                                          on_worker_quiet_);
    RequestReaderLimits reading;
    reading.read_deadline = limits_.request_read_deadline;
    reading.idle = std::chrono::seconds(keep_alive_timeout_sec_);
    // Uploads may take half the workers; the other half is always there for requests
    // that have arrived whole.
    reading.body_readers = std::max<size_t>(1, limits_.max_workers / 2);
    reader_ = std::make_unique<RequestReader>(reading, [this](std::shared_ptr<HttpConnection> conn) {
        pool_->enqueue([this, conn = std::move(conn)] { _serve(conn); });
    });
}

void HttpServer::_stop_serving() {
    // The reader first, so no new request starts; then the requests in flight finish
    // (their connections close, the reader takes none back).
    reader_->stop();
    pool_->shutdown();
    reader_.reset();
    pool_.reset();
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    reader_->add(std::make_shared<HttpConnection>(sock));
    return true;
}

void HttpServer::_serve(const std::shared_ptr<HttpConnection>& conn) {
    RequestStream stream(*conn, conn->awaited_since + limits_.request_read_deadline,
                         _milliseconds(write_timeout_sec_, write_timeout_usec_));
    const bool last = ++conn->served >= keep_alive_max_count_ || svr_sock_ == INVALID_SOCKET;
    bool client_closes = false;
    const bool answered = process_request(stream, last, client_closes, nullptr);
    const bool whole = stream.finish();
    if (conn->body_from_socket) reader_->body_read();
    if (answered && whole && !last && !client_closes && !conn->client_done) reader_->add(conn);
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

}  // namespace drillwise::platform
