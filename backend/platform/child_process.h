// Runs an outside program as a child process with a time limit, capturing its exit
// status and both output streams. The child gets its own session (no controlling
// terminal, so nothing can prompt for input) and reads an empty standard input; on the
// time limit the whole session's process group is killed, so helpers the program started
// cannot keep its pipes open.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace drillwise::platform {

struct ProcessResult {
    int exit_code = -1;       // the program's exit status; 128 + signal when a signal ended it
    std::string stdout_text;  // everything written to standard output
    std::string stderr_text;  // everything written to standard error
};

// The program could not be started (not found, not executable, out of resources).
struct ProcessStartError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The program ran past its time limit and was killed. The message names the program and
// the limit.
struct ProcessTimeout : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The program was ended early because the caller's stop check asked so.
struct ProcessStopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ProcessOptions {
    std::chrono::milliseconds time_limit{60'000};
    // Asked about ten times a second while the program runs (unset: never); once it says
    // so the program's process group is killed and ProcessStopped raised.
    std::function<bool()> stop;
    // Variables set (or replaced) on top of this process's environment.
    std::map<std::string, std::string> env;
};

// Runs `argv` (argv[0] looked up on PATH) and waits for it to end. A non-zero exit is
// not an error here: callers read exit_code. Raises ProcessStartError when it cannot be
// started, ProcessTimeout when it runs past the limit, ProcessStopped when the stop
// check ends it, std::invalid_argument for an empty argv. Safe to call from several
// threads at once.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace drillwise::platform
