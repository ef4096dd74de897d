// A browser process driven over the Chrome DevTools Protocol on --remote-debugging-pipe:
// the browser reads commands from its file descriptor 3 and writes answers and events to
// its descriptor 4, each message one JSON text ended by a NUL byte. This module owns the
// child process and both pipes: it starts the program, matches answers to commands,
// hands events to one handler, and ends the process with a clean close first (a killed
// browser loses the profile's session cookies) and signals only after that.
//
// Thread safety: `call` may be made from any thread, also from inside the event handler.
// Two threads of the object's own: a reader (pipe and the browser's error output) and an
// event dispatcher, so a handler may issue commands without blocking the reader.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/browser/stop_check.h"

namespace drillwise::platform::browser {

class CdpConnection {
  public:
    // Called on the dispatcher thread for every event, in arrival order; `session_id`
    // is empty for browser-level events. After the browser is gone it is called once
    // more with the method CLOSED_EVENT.
    using EventHandler =
        std::function<void(const std::string& method, const nlohmann::ordered_json& params, const std::string& session_id)>;
    static constexpr const char* CLOSED_EVENT = "Drillwise.browserClosed";

    // Starts `executable` with `args` (the pipe flag is added here) in a session of its
    // own, standard input and output on /dev/null, every other inherited descriptor
    // closed. Raises BrowserError when it cannot be started.
    CdpConnection(const std::string& executable, const std::vector<std::string>& args);
    // shutdown() with its default grace.
    ~CdpConnection();
    CdpConnection(const CdpConnection&) = delete;
    CdpConnection& operator=(const CdpConnection&) = delete;

    // Replaces the event handler. Set it before the first command whose events matter.
    void set_event_handler(EventHandler handler);

    // Sends a command and waits for its answer's `result`. Raises BrowserCommandError
    // when the browser answers with an error, BrowserTimeout after `timeout`, and
    // BrowserClosed when the browser is or goes away first; BrowserStopped when `stop`
    // (if set) says so first (a late answer is then dropped).
    nlohmann::ordered_json call(const std::string& method,
                                const nlohmann::ordered_json& params = nlohmann::ordered_json::object(),
                                const std::string& session_id = "",
                                std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                const StopCheck& stop = {});

    // True once the browser closed its end of the pipe (it exited or crashed).
    bool closed() const;
    // Waits until the pipe closed or `timeout` passed; true when it closed.
    bool wait_closed(std::chrono::milliseconds timeout);

    // Ends the browser: Browser.close over the protocol, then waits up to `grace` for the
    // process to exit by itself; only then SIGTERM, and SIGKILL to its whole process
    // group after a further wait. Helpers left in the group are killed, the process is
    // reaped and both threads are joined. Idempotent; never raises.
    void shutdown(std::chrono::milliseconds grace = std::chrono::seconds(15));

    // The last lines the browser wrote to its error output (for start-up failures).
    std::string stderr_tail() const;
    pid_t pid() const { return pid_; }

  private:
    struct Pending {
        bool done = false;
        nlohmann::ordered_json message;
    };

    void _read_loop();
    void _dispatch_loop();
    void _handle_message(const std::string& text);
    bool _write(const std::string& text);
    void _reap(std::chrono::milliseconds wait);

    pid_t pid_ = -1;
    bool reaped_ = false;
    int to_browser_ = -1;    // our end of the browser's descriptor 3
    int from_browser_ = -1;  // our end of the browser's descriptor 4
    int stderr_fd_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
    int64_t next_id_ = 1;
    std::map<int64_t, std::shared_ptr<Pending>> pending_;
    std::deque<nlohmann::ordered_json> events_;
    bool dispatcher_done_ = false;
    EventHandler handler_;
    std::string stderr_tail_;

    std::mutex write_mutex_;
    std::mutex shutdown_mutex_;
    bool shut_down_ = false;
    std::thread reader_;
    std::thread dispatcher_;
};

}  // namespace drillwise::platform::browser
