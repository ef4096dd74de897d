/*
 * Spawns the child with a pipe on each output stream, collects both streams in one poll loop, then
 * reaps the child and translates its status. Both pipes have to be drained together, because a
 * child blocked on one full pipe would never finish the other. A time-out or a stop leaves the
 * loop early, and the process group is then killed and the child reaped before the exception is
 * thrown. One deadline covers reading and reaping.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace drillwise::platform {

namespace {

// Closes its descriptor on scope exit.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Resetting to -1 keeps the destructor from closing the number again, when it may already
    // belong to another thread's file. The read loop also takes -1 as "this stream has ended".
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Inherited entries with an overridden name are left out before the overrides are appended, so the
// child does not see two values for one name. LANG=de and HOME=/h with the override LANG=C give
// HOME=/h, LANG=C.
std::vector<std::string> _environment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos && overrides.count(entry.substr(0, eq))) continue;
        env.push_back(std::move(entry));
    }
    for (const auto& [k, v] : overrides) env.push_back(k + "=" + v);
    return env;
}

// The pointers lead into `texts`, which must stay alive and unchanged until the spawn. The closing
// null marks the end of the array for exec.
std::vector<char*> _pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// 60000 ms reads "60 seconds"; 1500 ms is not a whole number of seconds and reads "1500 ms".
std::string _limit_text(std::chrono::milliseconds limit) {
    auto ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " seconds";
    return std::to_string(ms) + " ms";
}

// Follows the shell's convention: a child ended by SIGKILL (9) gives 137.
int _exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv_in, const ProcessOptions& options) {
    if (argv_in.empty()) throw std::invalid_argument("run_process: empty argument list");
    std::vector<std::string> argv = argv_in;
    std::vector<std::string> env = _environment(options.env);
    auto argv_ptrs = _pointers(argv);
    auto env_ptrs = _pointers(env);

    int out_pipe[2], err_pipe[2];
    // Close-on-exec must be set as the pipe is created: a child started by another thread in
    // between would otherwise inherit the write end and hold back the end of file here.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw ProcessStartError(std::string("pipe: ") + std::strerror(errno));
    Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw ProcessStartError(std::string("pipe: ") + std::strerror(errno));
    Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies on 1 and 2 do not carry the close-on-exec flag, so they survive the exec while
    // the original pipe descriptors vanish.
    posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new session: no controlling terminal to prompt on, and one process group to kill.
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, as does the mask of blocked ones. The child
    // therefore gets SIGPIPE at its default and an empty mask, whatever this process has set.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, argv_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) throw ProcessStartError("cannot run " + argv[0] + ": " + std::strerror(rc));
    // The parent's write ends have to go before the loop: while they are open, the reads never see
    // end of file.
    out_w.close();
    err_w.close();

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
    // The longest single poll, not a limit on the run. It bounds how long a silent child can delay
    // the next stop check.
    const int slice_ms = options.stop ? 100 : 1000;
    bool timed_out = false;
    bool stopped = false;
    char buf[16384];
    while (out_r.fd >= 0 || err_r.fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd fds[2];
        int n = 0;
        if (out_r.fd >= 0) fds[n++] = {out_r.fd, POLLIN, 0};
        if (err_r.fd >= 0) fds[n++] = {err_r.fd, POLLIN, 0};
        int ready = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<int64_t>(left.count(), slice_ms)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            timed_out = true;  // cannot watch the child any more; stop it
            break;
        }
        for (int i = 0; i < n; ++i) {
            // A hang-up is read as well: the read fetches what is still buffered, and a later one
            // returning 0 closes the stream.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // The position in `fds` does not tell the stream, since stderr moves to index 0 once
            // stdout has closed. The descriptor decides.
            Fd& src = fds[i].fd == out_r.fd ? out_r : err_r;
            std::string& dst = fds[i].fd == out_r.fd ? result.stdout_text : result.stderr_text;
            ssize_t got = ::read(src.fd, buf, sizeof buf);
            if (got > 0)
                dst.append(buf, static_cast<size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                src.close();
        }
        if (options.stop && options.stop()) {
            stopped = true;
            break;
        }
    }

    int status = 0;
    auto kill_and_reap = [&] {
        ::kill(-pid, SIGKILL);  // the child leads its own process group
        // The kill comes first so that this blocking wait ends; without the wait the child would
        // remain a zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    const auto too_long = [&] {
        return ProcessTimeout(argv[0] + " did not finish within " + _limit_text(options.time_limit));
    };
    if (stopped) {
        kill_and_reap();
        throw ProcessStopped(argv[0] + " was stopped");
    }
    if (timed_out) {
        kill_and_reap();
        throw too_long();
    }
    // Both pipes closed: the child has exited or is about to; wait up to the deadline.
    while (true) {
        // waitpid has no time limit of its own, so it is polled. A child that closed both outputs
        // but runs on is still held to the deadline.
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill_and_reap();
            throw too_long();
        }
        ::usleep(2000);
    }
    result.exit_code = _exit_code(status);
    return result;
}

}  // namespace drillwise::platform
