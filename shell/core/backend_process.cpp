/*
 * Launches the backend as a child process, or takes a server named in the environment, and probes
 * it over HTTP until it answers. start() settles the address and hands over to waitUntilHealthy();
 * for its own child, _watchChild() runs beside that and blocks until the child ends. Both work on
 * detached threads that hold Shared weakly and pass results through the main queue, where the
 * pointer is locked again. An exit report joins the wait status with the last lines of the log.
 * Set expectedExit before terminateProcess(), or the requested end is reported like any other.
 */
#include "core/backend_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "core/http_client.h"
#include "core/url.h"

namespace drillwise::shell::core {

namespace fs = std::filesystem;

// What the background threads may still reach after the owner let go: they hold it
// weakly, so a released supervisor is simply not reported to.
struct BackendProcess::Shared {
    // Atomic because the interface thread sets it while the watch thread reads it.
    std::atomic<bool> expectedExit{false};
    std::atomic<bool> childEnded{false};  // reaped: its process id may already name another process
    bool ready = false;                   // interface thread only
    std::function<void(const std::string&)> onUnexpectedExit;  // interface thread only
};

namespace {

// The log is read from its end: the report needs only its last lines, and a long run
// may have left a large file.
constexpr std::streamoff LOG_READ_LIMIT = 1 << 20;

// Gives at most the last 1 MiB, beginning at a whole line: a 3 MiB log is read from offset 2 MiB.
// A file that cannot be opened gives empty text, so the report still goes out, without a tail.
std::string _read_log_end(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0) return "";
    std::streamoff from = size > LOG_READ_LIMIT ? size - LOG_READ_LIMIT : 0;
    in.seekg(from);
    std::string text(static_cast<size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A read may deliver less than the measured size; this drops the zero bytes left over from the
    // allocation.
    text.resize(static_cast<size_t>(in.gcount()));
    if (from > 0) {
        // If the part read holds no line feed, no line start is known in it and all of it goes.
        auto nl = text.find('\n');
        text.erase(0, nl == std::string::npos ? text.size() : nl + 1);  // a cut first line
    }
    return text;
}

// The names of the signals that end processes, by their macros: the numbers differ
// between systems.
const char* _signal_name(int sig) {
    switch (sig) {
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        case SIGILL: return "SIGILL";
        case SIGTRAP: return "SIGTRAP";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGKILL: return "SIGKILL";
        case SIGUSR1: return "SIGUSR1";
        case SIGSEGV: return "SIGSEGV";
        case SIGUSR2: return "SIGUSR2";
        case SIGPIPE: return "SIGPIPE";
        case SIGALRM: return "SIGALRM";
        case SIGTERM: return "SIGTERM";
        case SIGXCPU: return "SIGXCPU";
        case SIGXFSZ: return "SIGXFSZ";
        case SIGSYS: return "SIGSYS";
        default: return "unknown signal";
    }
}

// The report for a wait status: the exit code, or the signal that ended the child.
std::string _end_report(int wait_status, std::string_view tail) {
    if (WIFSIGNALED(wait_status)) return signalReport(WTERMSIG(wait_status), tail);
    return exitReport(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : wait_status, tail);
}

// "/data//" becomes "/data", but a lone "/" is kept, since removing it would leave an empty path.
std::string _without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string BackendError::description() const {
    switch (kind) {
        case Case::startupTimeout:
            return "The backend did not become ready in time. See log: " + logPath;
        case Case::missingBinary:
            return "The bundled backend binary is missing from the app's Resources.";
        case Case::portAllocation:
            return "Could not allocate a local port for the backend.";
        case Case::launchFailed:
            return launchError;
    }
    return launchError;
}

std::optional<std::string> overrideURL(const Environment& env) {
    auto value = lookup(env, "DRILLWISE_URL");
    if (!value) return std::nullopt;
    auto url = parseUrl(*value);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) return std::nullopt;
    // Handed back as it was given; the parsed form serves only to judge it.
    return *value;
}

Environment childEnvironment(const Environment& env, const fs::path& dataDir, uint16_t port) {
    Environment out = withVariable(env, "TALLOWAY_DATA", _without_trailing_slash(dataDir.string()));
    return withVariable(std::move(out), "TALLOWAY_PORT", std::to_string(port));
}

std::string logTail(std::string_view log) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // For "a\n\nb" the pieces start at 0, 2 and 3; the one at 2 is empty and skipped. The last
    // piece sets start to size + 1, which ends the loop, so text without a final line feed still
    // counts as a line.
    while (start <= log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string_view::npos) end = log.size();
        if (end > start) lines.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    // With 11 lines, first is 3 and the lines at index 3 to 10 are kept.
    size_t first = lines.size() > 8 ? lines.size() - 8 : 0;
    std::string tail;
    for (size_t i = first; i < lines.size(); ++i) {
        if (i > first) tail += '\n';
        tail += lines[i];
    }
    return tail;
}

std::string exitReport(int status, std::string_view tail) {
    return "Backend exited (status " + std::to_string(status) + ").\n\n" + std::string(tail);
}

std::string signalReport(int signal, std::string_view tail) {
    return "Backend was stopped by signal " + std::to_string(signal) + " (" + _signal_name(signal) + ").\n\n" +
           std::string(tail);
}

std::string healthURL(const std::string& baseURL) {
    auto url = parseUrl(baseURL);
    if (!url) return baseURL + "/healthz";
    return appendPathComponent(*url, "healthz").toString();
}

BackendProcess::BackendProcess(BackendSetup setup) : setup_(std::move(setup)), shared_(std::make_shared<Shared>()) {
    // The error_code overload reports a failure without throwing, so construction goes on without
    // the folder.
    std::error_code ignored;
    fs::create_directories(setup_.logFile.parent_path(), ignored);
}

BackendProcess::~BackendProcess() = default;

void BackendProcess::setOnUnexpectedExit(std::function<void(const std::string&)> handler) {
    shared_->onUnexpectedExit = std::move(handler);
}

void BackendProcess::setExpectedExit(bool expected) { shared_->expectedExit = expected; }

bool BackendProcess::expectedExit() const { return shared_->expectedExit; }

bool BackendProcess::isReady() const { return shared_->ready; }

std::optional<uint16_t> BackendProcess::pickFreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr("127.0.0.1");
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // getsockname overwrites addr, so sin_port holds the system's choice instead of 0 when it is
    // converted below.
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    // Closed on both outcomes; on success the child has to bind this port itself.
    close(fd);
    if (!ok) return std::nullopt;
    return ntohs(addr.sin_port);
}

void BackendProcess::start(Completion completion) {
    if (auto url = overrideURL(setup_.environment)) {
        baseURL_ = *url;
        waitUntilHealthy(*url, std::chrono::steady_clock::now() + setup_.timings.overrideDeadline,
                         std::move(completion));
        return;
    }
    std::error_code ec;
    // With ec, a path that cannot be examined counts as no file instead of throwing.
    if (setup_.executable.empty() || !fs::is_regular_file(setup_.executable, ec)) {
        completion(StartResult{"", BackendError{BackendError::Case::missingBinary, "", ""}});
        return;
    }
    auto port = pickFreePort();
    if (!port) {
        completion(StartResult{"", BackendError{BackendError::Case::portAllocation, "", ""}});
        return;
    }
    baseURL_ = "http://127.0.0.1:" + std::to_string(*port);
    fs::create_directories(setup_.dataDir, ec);

    // Every start begins a new, empty log; both output streams share one file offset,
    // so their lines interleave as written.
    int log_fd = open(setup_.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    Environment env = childEnvironment(setup_.environment, setup_.dataDir, *port);
    // These pointers lead into the strings of env, as argv does into exe. Both must stay alive and
    // unchanged until posix_spawn returns, and a null pointer has to end each array.
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string exe = setup_.executable.string();
    char* argv[] = {exe.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A read from standard input meets end of file at once, so the child cannot take input meant
    // for the shell.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Without a log the launch still goes ahead, and the child keeps the output streams it
    // inherits.
    if (log_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, log_fd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
    }
    // The child starts with no blocked signals and default handlers, whatever the
    // interface toolkit did to this process: the backend stops on SIGTERM.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the ones listed are put back to their
    // defaults explicitly.
    for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The mask and the default set stored in attr take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies by now; this one would otherwise stay open in the shell.
    if (log_fd >= 0) close(log_fd);
    // posix_spawn returns its error number, so the text below is made from rc and not from errno.
    if (rc != 0) {
        completion(StartResult{"", BackendError{BackendError::Case::launchFailed, "",
                                                "Could not launch " + exe + ": " + std::strerror(rc)}});
        return;
    }
    process_ = pid;
    // The watch and the health wait do not know of each other. A child that dies early brings its
    // exit report at once, while the probes go on until their deadline.
    _watchChild(pid);
    waitUntilHealthy(*baseURL_, std::chrono::steady_clock::now() + setup_.timings.startupDeadline,
                     std::move(completion));
}

void BackendProcess::waitUntilHealthy(std::string baseURL, std::chrono::steady_clock::time_point deadline,
                                      Completion completion) {
    // The thread works on copies and this weak pointer, never on the object itself, which may be
    // destroyed while a probe is under way.
    std::weak_ptr<Shared> weak = shared_;
    HttpRequest probe{"GET", healthURL(baseURL), setup_.timings.probeTimeout};
    auto retry = setup_.timings.retryDelay;
    auto refused_retry = setup_.timings.refusedRetryDelay;
    MainQueue queue = setup_.mainQueue;
    std::string log_path = setup_.logFile.string();
    std::thread([=, baseURL = std::move(baseURL), completion = std::move(completion)] {
        auto finish = [&](StartResult result) {
            queue([weak, completion, result = std::move(result)] {
                auto shared = weak.lock();
                if (!shared) return;
                // Set before the completion, so code called from there already sees isReady() as
                // true.
                if (result.ok()) shared->ready = true;
                completion(result);
            });
        };
        for (;;) {
            // Once the supervisor is released, the thread ends here after at most the probe or
            // pause it was in.
            if (weak.expired()) return;
            HttpAnswer answer = httpSend(probe);
            if (answer.status == 200) return finish(StartResult{baseURL, std::nullopt});
            // Checked only after a failed probe: the report comes at the first failure
            // past the deadline.
            if (std::chrono::steady_clock::now() > deadline)
                return finish(StartResult{"", BackendError{BackendError::Case::startupTimeout, log_path, ""}});
            // With the default timings and quick refusals, a backend that listens after 25 ms is
            // refused at 0 and about 20 ms and found at about 40 ms, not at 300.
            std::this_thread::sleep_for(answer.refused ? refused_retry : retry);
        }
    }).detach();
}

void BackendProcess::_watchChild(pid_t pid) {
    std::weak_ptr<Shared> weak = shared_;
    MainQueue queue = setup_.mainQueue;
    fs::path log_path = setup_.logFile;
    std::thread([weak, queue, log_path, pid] {
        int status = 0;
        // A caught signal can interrupt the wait, which is then repeated. This call also reaps the
        // child.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        {
            // The block gives up the strong reference before the log is read, so this thread does
            // not keep Shared alive after its owner.
            auto shared = weak.lock();
            if (!shared) return;
            // Set ahead of the expected-exit check, so the mark is there for terminateProcess()
            // whether or not the end was expected.
            shared->childEnded = true;
            if (shared->expectedExit) return;
        }
        // Built on this thread, so reading the log does not hold up the interface.
        std::string report = _end_report(status, logTail(_read_log_end(log_path)));
        queue([weak, report = std::move(report)] {
            auto shared = weak.lock();
            // Checked again here: a quit that began after the end keeps the report away.
            if (!shared || shared->expectedExit || !shared->onUnexpectedExit) return;
            // Called through a copy, since the handler may install another one and would otherwise
            // destroy the function it is running in.
            auto handler = shared->onUnexpectedExit;
            handler(report);
        });
    }).detach();
}

void BackendProcess::terminateProcess() {
    if (!process_) return;
    if (!shared_->childEnded) kill(*process_, SIGTERM);
    // Only the id is forgotten; the watch thread still waits for the child. A second call finds
    // nothing and sends no signal.
    process_.reset();
}

}  // namespace drillwise::shell::core
