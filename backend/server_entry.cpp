// drillwise-server: checks its environment, starts the parent watchdogs, loads the web
// application and serves it on 127.0.0.1 until told to stop.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/config.h"
#include "app/db.h"
#include "app/review_totals.h"
#include "app/main.h"
#include "app/newer_database.h"
#include "app/numbers.h"
#include "app/services/fsrs_fit_job.h"
#include "app/services/review_init.h"
#include "app/services/snapshot.h"
#include "app/shutdown.h"
#include "app/watchdog.h"
#include "platform/event_log.h"
#include "platform/http_server.h"

namespace {

using namespace drillwise;

constexpr int DEFAULT_PORT = 8377;

std::string _env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A bad value must stop start-up before anything listens, with a message the shell's
// log shows.
int _port_from_env() {
    const char* raw = std::getenv("TALLOWAY_PORT");
    if (!raw) return DEFAULT_PORT;
    auto port = parse_int(raw);
    if (!port || *port < 1 || *port > 65535) {
        std::fprintf(stderr, "drillwise-server: TALLOWAY_PORT must be a whole number from 1 to 65535, got '%s'\n", raw);
        std::exit(2);
    }
    return static_cast<int>(*port);
}

sigset_t _stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// SIGINT and SIGTERM stop the server cleanly; a dedicated thread waits for them so the
// stop runs outside signal context. main blocks them before any thread starts, so every
// thread inherits the mask and only this one receives them.
void _stop_on_signals(platform::HttpServer& svr) {
    std::thread([set = _stop_signals(), &svr] {
        int sig = 0;
        sigwait(&set, &sig);
        platform::log_line(std::string("stopping: ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + " received");
        // Work in flight that can give up (an import) does, so the stop waits for nothing long.
        shutdown::request();
        svr.stop();
    }).detach();
}

// Brings the database up to date once per start; a file that cannot be opened now fails
// the pages that need it, never the health probe. Returns the schema version the file
// has now, or the reason it has none. A file from a newer version is passed on
// (db::NewerDatabase): the server then does not start.
std::string _prepare_database() {
    try {
        db::Connection conn = db::connect();
        services::regrade_history_cards(conn);
        // Daily review totals are kept per local date; a new UTC offset recounts them.
        db::rezone_review_days(conn);
        return "schema version " + std::to_string(conn.scalar("PRAGMA user_version").as_int());
    } catch (const db::NewerDatabase&) {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drillwise-server: WARNING: cannot prepare the database: %s\n", e.what());
        return std::string("database not ready (") + e.what() + ")";
    }
}

int run(platform::HttpServer& svr, int port) {
    try {
        config::ensure_dirs();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drillwise-server: cannot create the data directory: %s\n", e.what());
        return 1;
    }
    std::printf("\n  Drillwise -> http://127.0.0.1:%d\n\n", port);
    std::fflush(stdout);
    svr.hold_until_ready();
    if (svr.bind_loopback(port) < 0) {
        std::fprintf(stderr, "drillwise-server: cannot listen on 127.0.0.1:%d (is the port in use?)\n", port);
        return 1;
    }
    // The database is prepared while the server already listens, so the shell's health
    // probe is answered at once (a new database takes a few milliseconds of schema and
    // disk syncs); every other request waits until it is done. This thread prepares it,
    // so the connection it used stays kept here for the server's life, as before: a
    // thread that ended would close it, and as the last connection it would take the
    // -wal and -shm files away under the first requests.
    bool served = false;
    std::thread serve([&svr, &served] { served = svr.listen_after_bind(); });
    std::string database;
    try {
        database = _prepare_database();
    } catch (const db::NewerDatabase& e) {
        // Serving pages over a file this version cannot read would fail every one of
        // them; the user needs the newer Drillwise.
        std::fprintf(stderr, "drillwise-server: %s\n", e.what());
        platform::log_line(std::string("not started: ") + e.what() + " (" + config::config().DB_PATH.string() + ")");
        // stop() acts only on a server that is listening already.
        for (int i = 0; i < 2000 && !svr.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        svr.stop();
        svr.ready();
        serve.join();
        return 3;
    }
    svr.ready();
    web::start_background_work();
    platform::log_line("started Drillwise " DRILLWISE_VERSION ": data folder " + config::config().DATA_DIR.string() +
                       ", " + database + ", listening on 127.0.0.1:" + std::to_string(port));
    // Staging folders of an import that a stop cut short.
    services::sweep_abandoned_imports();
    serve.join();
    // A parameter fit still running is stopped, and its thread ends before the process.
    services::fsrs_fit_job().shutdown();
    web::stop_background_work();
    platform::log_line(served ? "stopped" : "stopped: the server failed");
    return served ? 0 : 1;
}

}  // namespace

int main() {
#ifdef __GLIBC__
    // For a build on the C library's allocator (without mimalloc, which takes over malloc
    // and ignores these): glibc gives each busy thread its own malloc arena and keeps
    // what they freed; a desktop backend serving one user needs two, not one per worker.
    mallopt(M_ARENA_MAX, 2);
    // A page is built from a few hundred KB of short-lived memory. With glibc's moving
    // thresholds every request handed that back to the kernel and faulted it in again
    // (about 130 page faults a page); the pool's trim after a quiet second returns it
    // instead.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
    const int port = _port_from_env();
    sigset_t stop = _stop_signals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // A write to a client that hung up must not end the process.
    signal(SIGPIPE, SIG_IGN);

    if (_env("DRILLWISE_PARENT_WATCHDOG") != "0") {
        long parent = static_cast<long>(getppid());
        std::thread([parent] { watchdog::_watch_parent(parent); }).detach();
    }
#ifdef _WIN32
    if (std::string pid_text = _env("DRILLWISE_PARENT_PID"); !pid_text.empty()) {
        auto pid = parse_int(pid_text);
        if (!pid) {
            std::fprintf(stderr, "drillwise-server: DRILLWISE_PARENT_PID must be a whole number, got '%s'\n",
                         pid_text.c_str());
            return 2;
        }
        std::thread([p = *pid] {
            watchdog::_watch_parent_pid(p, watchdog::_pid_alive_windows, [] { std::_Exit(0); });
        }).detach();
    }
#endif

    platform::HttpServer svr;
    _stop_on_signals(svr);
    web::build_app(svr);
    return run(svr, port);
}
