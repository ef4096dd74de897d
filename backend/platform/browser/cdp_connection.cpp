#include "platform/browser/cdp_connection.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/browser/errors.h"

extern char** environ;

namespace drillwise::platform::browser {

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr size_t STDERR_TAIL_BYTES = 4096;

// A pipe end moved above the descriptors the child uses (0 to 4), so that the child's
// dup2 onto 3 and 4 never meets one of them.
int _high_fd(int fd) {
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    if (moved < 0) throw BrowserError(std::string("cannot set up the browser's pipes: ") + std::strerror(errno));
    return moved;
}

void _pipe(int& read_end, int& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw BrowserError(std::string("cannot set up the browser's pipes: ") + std::strerror(errno));
    read_end = _high_fd(fds[0]);
    write_end = _high_fd(fds[1]);
}

void _close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// True when the child has exited, leaving it unreaped (a zombie still holds its process
// group id, so the group can be signalled safely).
bool _has_exited(pid_t pid) {
    siginfo_t info{};
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid;
}

// Kills every live process of the browser's session but the leader itself. Helpers such
// as the crash reporter leave the browser's process group yet stay in its session; none
// may outlive the browser.
void _kill_session(pid_t sid) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    while (dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9') continue;
        const pid_t pid = static_cast<pid_t>(std::atol(name));
        if (pid == sid) continue;
        std::ifstream in(std::string("/proc/") + name + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        char state = '?';
        long ppid = 0, pgrp = 0, session = 0;
        rest >> state >> ppid >> pgrp >> session;
        if (rest && session == sid && state != 'Z') ::kill(pid, SIGKILL);
    }
    ::closedir(proc);
}

bool _wait_exit(pid_t pid, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (!_has_exited(pid)) {
        if (Clock::now() >= deadline) return false;
        ::usleep(10'000);
    }
    return true;
}

}  // namespace

CdpConnection::CdpConnection(const std::string& executable, const std::vector<std::string>& args) {
    int cmd_read = -1, resp_write = -1, err_write = -1;
    _pipe(cmd_read, to_browser_);
    try {
        _pipe(from_browser_, resp_write);
        _pipe(stderr_fd_, err_write);
    } catch (...) {
        _close(cmd_read);
        _close(to_browser_);
        _close(from_browser_);
        _close(resp_write);
        throw;
    }

    std::vector<std::string> argv_text{executable, "--remote-debugging-pipe"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_write, 2);
    posix_spawn_file_actions_adddup2(&actions, cmd_read, 3);
    posix_spawn_file_actions_adddup2(&actions, resp_write, 4);
    // The server's sockets and database files must not live on in the browser.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A session of its own: no terminal, and one process group that holds every helper
    // process the browser starts.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int rc = ::posix_spawn(&pid_, executable.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    _close(cmd_read);
    _close(resp_write);
    _close(err_write);
    if (rc != 0) {
        pid_ = -1;
        _close(to_browser_);
        _close(from_browser_);
        _close(stderr_fd_);
        throw BrowserError("cannot start the browser " + executable + ": " + std::strerror(rc));
    }
    try {
        reader_ = std::thread([this] { _read_loop(); });
        dispatcher_ = std::thread([this] { _dispatch_loop(); });
    } catch (const std::system_error& e) {
        // No thread to be had (the system's limit on threads or processes, which a busy
        // machine running browsers reaches): end the browser and join the thread that
        // did start. A constructor that threw with a thread still running would end the
        // whole process ("terminate called without an active exception").
        shutdown(std::chrono::seconds(1));
        throw BrowserError("cannot start the browser " + executable + ": no thread for its connection (" +
                           e.what() + ")");
    }
}

CdpConnection::~CdpConnection() { shutdown(); }

void CdpConnection::set_event_handler(EventHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

bool CdpConnection::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool CdpConnection::wait_closed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return closed_; });
}

std::string CdpConnection::stderr_tail() const {
    std::lock_guard lock(mutex_);
    return stderr_tail_;
}

json CdpConnection::call(const std::string& method, const json& params, const std::string& session_id,
                         std::chrono::milliseconds timeout, const StopCheck& stop) {
    auto pending = std::make_shared<Pending>();
    int64_t id;
    {
        std::lock_guard lock(mutex_);
        if (closed_) throw BrowserClosed("The browser is closed (" + method + ").");
        id = next_id_++;
        pending_[id] = pending;
    }
    json message = {{"id", id}, {"method", method}, {"params", params}};
    if (!session_id.empty()) message["sessionId"] = session_id;
    if (!_write(message.dump(-1, ' ', false, json::error_handler_t::replace))) {
        std::lock_guard lock(mutex_);
        pending_.erase(id);
        throw BrowserClosed("The browser is closed (" + method + ").");
    }
    auto settled = [&] { return pending->done || closed_; };
    std::unique_lock lock(mutex_);
    bool answered;
    try {
        answered = wait_or_stop(cv_, lock, Clock::now() + timeout, settled, stop, method);
    } catch (const BrowserStopped&) {
        pending_.erase(id);
        throw;
    }
    pending_.erase(id);
    if (!pending->done) {
        if (!answered)
            throw BrowserTimeout("The browser did not answer " + method + " within " +
                                 std::to_string(timeout.count()) + " ms.");
        throw BrowserClosed("The browser closed while waiting for " + method + ".");
    }
    const json& answer = pending->message;
    if (answer.contains("error")) {
        std::string text = answer["error"].value("message", std::string("unknown error"));
        if (answer["error"].contains("data") && answer["error"]["data"].is_string())
            text += ": " + answer["error"]["data"].get<std::string>();
        throw BrowserCommandError(method + " failed: " + text);
    }
    return answer.contains("result") ? answer["result"] : json::object();
}

bool CdpConnection::_write(const std::string& text) {
    std::lock_guard lock(write_mutex_);
    if (to_browser_ < 0) return false;
    // A write to a browser that has gone raises SIGPIPE; block it on this thread and
    // swallow the one the failed write produced, so the process-wide disposition stays
    // as the server set it.
    sigset_t pipe_set, old_set, pending_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    sigpending(&pending_set);
    const bool was_pending = sigismember(&pending_set, SIGPIPE);

    std::string data = text;
    data.push_back('\0');
    size_t off = 0;
    bool ok = true;
    while (off < data.size()) {
        ssize_t n = ::write(to_browser_, data.data() + off, data.size() - off);
        if (n > 0) {
            off += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ok = false;
            break;
        }
    }
    if (!ok && !was_pending) {
        timespec zero{0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    return ok;
}

void CdpConnection::_read_loop() {
    std::string buffer;
    char chunk[65536];
    bool pipe_open = true, err_open = true;
    while (pipe_open || err_open) {
        pollfd fds[2];
        nfds_t n = 0;
        if (pipe_open) fds[n++] = {from_browser_, POLLIN, 0};
        if (err_open) fds[n++] = {stderr_fd_, POLLIN, 0};
        int ready = ::poll(fds, n, 200);
        if (ready < 0 && errno != EINTR) break;
        {
            // shutdown() has reaped the browser: a helper that escaped its process group
            // must not keep this thread waiting on the error output.
            std::lock_guard lock(mutex_);
            if (reaped_) break;
        }
        if (ready <= 0) continue;
        for (nfds_t i = 0; i < n; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (fds[i].fd == from_browser_) {
                if (got <= 0) {
                    // The error output may be ready in the same poll: a browser that dies at
                    // start says why there, and the caller reaps it as soon as it sees the
                    // close, after which that output is no longer read.
                    pipe_open = false;
                    continue;
                }
                buffer.append(chunk, static_cast<size_t>(got));
                size_t start = 0;
                for (size_t nul; (nul = buffer.find('\0', start)) != std::string::npos; start = nul + 1)
                    _handle_message(buffer.substr(start, nul - start));
                buffer.erase(0, start);
            } else {
                if (got <= 0) {
                    err_open = false;
                    continue;
                }
                std::lock_guard lock(mutex_);
                stderr_tail_.append(chunk, static_cast<size_t>(got));
                if (stderr_tail_.size() > STDERR_TAIL_BYTES)
                    stderr_tail_.erase(0, stderr_tail_.size() - STDERR_TAIL_BYTES);
            }
        }
        if (!pipe_open) {
            std::lock_guard lock(mutex_);
            if (!closed_) {
                closed_ = true;
                events_.push_back(json{{"method", CLOSED_EVENT}, {"params", json::object()}});
                cv_.notify_all();
            }
        }
    }
    std::lock_guard lock(mutex_);
    if (!closed_) {
        closed_ = true;
        events_.push_back(json{{"method", CLOSED_EVENT}, {"params", json::object()}});
    }
    cv_.notify_all();
}

void CdpConnection::_handle_message(const std::string& text) {
    json message = json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    std::lock_guard lock(mutex_);
    if (message.contains("id") && message["id"].is_number_integer()) {
        auto it = pending_.find(message["id"].get<int64_t>());
        if (it != pending_.end()) {
            it->second->message = std::move(message);
            it->second->done = true;
        }
    } else if (message.contains("method")) {
        events_.push_back(std::move(message));
    } else {
        return;
    }
    cv_.notify_all();
}

void CdpConnection::_dispatch_loop() {
    while (true) {
        json event;
        EventHandler handler;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return !events_.empty(); });
            event = std::move(events_.front());
            events_.pop_front();
            handler = handler_;
        }
        const std::string method = event.value("method", std::string());
        if (handler) {
            try {
                handler(method, event.contains("params") ? event["params"] : json::object(),
                        event.value("sessionId", std::string()));
            } catch (...) {
                // A handler's failure concerns its own page; the connection goes on.
            }
        }
        if (method == CLOSED_EVENT) break;
    }
    std::lock_guard lock(mutex_);
    dispatcher_done_ = true;
}

void CdpConnection::_reap(std::chrono::milliseconds wait) {
    if (pid_ <= 0) return;
    if (!_wait_exit(pid_, wait)) {
        ::kill(pid_, SIGTERM);
        if (!_wait_exit(pid_, std::chrono::seconds(5))) ::kill(-pid_, SIGKILL);
    }
    // Helpers still alive in the browser's group or session would be orphans now; the
    // unreaped main process still holds both ids, so this reaches only them.
    ::kill(-pid_, SIGKILL);
    _kill_session(pid_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void CdpConnection::shutdown(std::chrono::milliseconds grace) {
    std::lock_guard guard(shutdown_mutex_);
    if (shut_down_) return;
    shut_down_ = true;
    if (pid_ > 0 && !closed()) {
        try {
            call("Browser.close", json::object(), "", std::chrono::seconds(5));
        } catch (const std::exception&) {
            // Closing is best effort; the waits and signals below end it either way.
        }
    }
    _reap(grace);
    {
        std::lock_guard lock(mutex_);
        reaped_ = true;
        cv_.notify_all();
    }
    if (reader_.joinable()) reader_.join();
    if (dispatcher_.joinable()) dispatcher_.join();
    std::lock_guard lock(write_mutex_);
    _close(to_browser_);
    _close(from_browser_);
    _close(stderr_fd_);
}

}  // namespace drillwise::platform::browser
