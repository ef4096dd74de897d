// The supervisor of the backend server: the desktop shell starts `drillwise-server` as
// its child on a free loopback port, with its data directory and log file, waits until
// it answers its health probe, and reports the end of a child it did not ask to end.
// The decisions (port pick, child environment, health wait timing and deadlines, exit
// report) live here; a front end supplies the locations and its main queue.
//
// Threads: every method is called on the interface thread. The health wait and the
// child watch run on background threads and hand their results to the MainQueue; a
// result that arrives after the BackendProcess is gone is dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/environment.h"
#include "core/main_queue.h"

namespace drillwise::shell::core {

// The supervisor's own errors, and a launch refused by the system.
struct BackendError {
    enum class Case { startupTimeout, missingBinary, portAllocation, launchFailed };
    Case kind;
    std::string logPath;      // startupTimeout: the log file the alert points to
    std::string launchError;  // launchFailed: the system's description of the refusal

    // The text the fatal alert shows as its detail:
    //   startupTimeout  "The backend did not become ready in time. See log: " + logPath
    //   missingBinary   "The bundled backend binary is missing from the app's Resources."
    //   portAllocation  "Could not allocate a local port for the backend."
    //   launchFailed    launchError
    std::string description() const;
};

// The outcome of `start`: the base URL on success, else the error.
struct StartResult {
    std::string baseURL;
    std::optional<BackendError> error;
    bool ok() const { return !error.has_value(); }
};

// Health-wait timing. The defaults are the product's; tests shorten them.
struct BackendTimings {
    std::chrono::milliseconds startupDeadline{30000};   // own child
    std::chrono::milliseconds overrideDeadline{10000};  // DRILLWISE_URL
    std::chrono::milliseconds probeTimeout{2000};       // a probe with no progress this long fails
    std::chrono::milliseconds retryDelay{300};          // after a failed probe
    // After a refused connection: nothing listens yet. The backend listens some 25 ms
    // after its launch, so the first probe is nearly always refused; a full retry delay
    // after it would hold the window's first page back for no reason.
    std::chrono::milliseconds refusedRetryDelay{20};
};

// Where things are and what the child inherits; fixed for the supervisor's life.
struct BackendSetup {
    std::filesystem::path executable;  // the backend binary; no file there means missingBinary
    std::filesystem::path dataDir;     // TALLOWAY_DATA; made by start
    std::filesystem::path logFile;     // emptied by every start; its folder made at construction
    Environment environment;           // the shell's own; read for DRILLWISE_URL, passed on
    MainQueue mainQueue;
    BackendTimings timings;
};

// Returns the URL named by DRILLWISE_URL when it is an absolute http or https URL with a
// host, else nullopt (unset, empty, or text that names no web server).
std::optional<std::string> overrideURL(const Environment& env);

// The child's environment: `env` with TALLOWAY_DATA = `dataDir` (without a trailing
// "/") and TALLOWAY_PORT = `port` in decimal, added or replaced; nothing else changes.
Environment childEnvironment(const Environment& env, const std::filesystem::path& dataDir, uint16_t port);

// The last eight non-empty lines of `log` (pieces between line feeds; empty pieces do
// not count), joined with line feeds; fewer when the log has fewer.
std::string logTail(std::string_view log);

// "Backend exited (status N).\n\n" followed by `tail`.
std::string exitReport(int status, std::string_view tail);

// "Backend was stopped by signal N (NAME).\n\n" followed by `tail`; NAME is the
// signal's usual name ("SIGKILL"), or "unknown signal" for one without a common name.
std::string signalReport(int signal, std::string_view tail);

// The health probe address: `baseURL` with "healthz" appended to its path.
std::string healthURL(const std::string& baseURL);

class BackendProcess {
  public:
    using Completion = std::function<void(const StartResult&)>;

    // Fixes the locations and creates the log folder (a failure is ignored).
    explicit BackendProcess(BackendSetup setup);
    // Releases the supervisor; a running child is NOT ended and is no longer reported.
    ~BackendProcess();
    BackendProcess(const BackendProcess&) = delete;
    BackendProcess& operator=(const BackendProcess&) = delete;

    // Starts the backend, once. With DRILLWISE_URL naming a server: sets baseURL to it and
    // waits up to overrideDeadline for its health probe; no child, no log, no data folder.
    // Otherwise: picks a port, sets baseURL, makes the data folder, empties the log,
    // launches the child with its output in the log, and waits up to startupDeadline.
    // `completion` runs exactly once: inside this call for missingBinary, portAllocation
    // and launchFailed; later, through the main queue, for the health wait's outcome.
    void start(Completion completion);

    // Probes GET baseURL/healthz until it answers 200 (success) or a probe fails after
    // `deadline` (startupTimeout). The first probe goes out at once, the next one
    // retryDelay after a failed one (refusedRetryDelay after a refused connection);
    // probes never overlap. `completion` runs through the main queue.
    void waitUntilHealthy(std::string baseURL, std::chrono::steady_clock::time_point deadline,
                          Completion completion);

    // Asks the system for a free TCP port on 127.0.0.1 (binds port 0 and reads it back;
    // the socket is closed before returning). nullopt when no port can be had.
    static std::optional<uint16_t> pickFreePort();

    // "http://127.0.0.1:<port>" or the DRILLWISE_URL; present from the port pick on.
    const std::optional<std::string>& baseURL() const { return baseURL_; }
    const std::filesystem::path& logURL() const { return setup_.logFile; }
    // True from the health wait's success on (set just before its completion runs).
    bool isReady() const;
    // The running child's process id; set after a successful launch, cleared by
    // terminateProcess.
    std::optional<pid_t> process() const { return process_; }

    // Called on the interface thread with the exit report when the child ends while
    // expectedExit is false. Unset: the end is not reported.
    void setOnUnexpectedExit(std::function<void(const std::string& report)> handler);
    // While true, the end of the child is not reported. Set it before ending the child.
    void setExpectedExit(bool expected);
    bool expectedExit() const;

    // Sends the child a termination request (SIGTERM) without waiting, and forgets it.
    // Does nothing when no child runs. The caller sets expectedExit first.
    void terminateProcess();

  private:
    struct Shared;
    void _watchChild(pid_t pid);

    BackendSetup setup_;
    std::shared_ptr<Shared> shared_;
    std::optional<std::string> baseURL_;
    std::optional<pid_t> process_;
};

}  // namespace drillwise::shell::core
