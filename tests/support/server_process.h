// Runs the real drillwise-server binary as a child process on a free loopback port, for
// tests that need the whole process: environment handling, start-up, HTTP answers.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace drillwise::testing {

// A loopback TCP port that was free a moment ago.
int free_port();

class ServerProcess {
  public:
    // Starts the server with exactly `env` as its environment (plus PATH), output going
    // to a log file. Does not wait for it.
    explicit ServerProcess(const std::map<std::string, std::string>& env);
    ~ServerProcess();  // SIGKILL if still running
    ServerProcess(const ServerProcess&) = delete;

    // Polls GET /healthz until 200 or `timeout_s`, then waits for the server's start-up
    // work (the health probe answers before the database is prepared) by asking for a
    // static file, which is held back until then; true when both answered.
    bool wait_healthy(int port, double timeout_s = 10.0);
    // Waits for the process to end; its exit status (or 128 + signal), or -1 on timeout.
    int wait_exit(double timeout_s = 10.0);
    bool running();
    void kill_now(int sig);
    std::string output() const;  // everything it wrote to stdout and stderr
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string log_path_;
};

}  // namespace drillwise::testing
