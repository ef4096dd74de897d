// Runs the real drillwise-account-service binary for tests and benchmarks: `serve` as a
// child process on a free loopback port, and the one-shot operator commands.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace drillwise::account_service::testing {

// What a finished command printed and returned.
struct CommandResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the binary with `args` to the end. `env` entries ("NAME=value") are added to the
// inherited environment.
CommandResult run_service_command(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// A `serve` process. Starts on construction with `--db db_url --listen 127.0.0.1:0`
// plus `extra_args`, and waits (up to 20 s) until it prints its port and answers
// /healthz; ready() tells whether it did. SIGKILLed on destruction if still running.
class ServiceProcess {
  public:
    ServiceProcess(const std::string& db_url, const std::vector<std::string>& extra_args = {});
    // Removes its log file, unless DRILLWISE_KEEP_TEST_LOGS is set (for debugging).
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;

    bool ready() const { return port_ > 0; }
    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return pid_; }

    void signal(int sig);
    // Waits for the exit; its status (or 128 + signal), or -1 after `timeout_s`.
    int wait_exit(double timeout_s = 20.0);
    // Everything written to stdout and stderr so far.
    std::string output() const;

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    int status_ = -1;
    std::string log_path_;
};

}  // namespace drillwise::account_service::testing
