/*
 * Runs the service binary through fork and exec with its output sent to files under /tmp, and
 * reads those files back as text. A one-shot command blocks until the child ends, then collects
 * its status and both streams. A serve process is ready once its log names a port and that port
 * answers /healthz. status_ stays -1 until waitpid has reaped the child, and the wait loops and
 * the destructor use it to tell a child that may still run from a finished one.
 */
#include "account_service/support/service_process.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace drillwise::account_service::testing {

namespace {

std::string _slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string _temp_log(const char* kind) {
    std::random_device rd;
    return "/tmp/drillwise-account-" + std::string(kind) + "-" + std::to_string(getpid()) + "-" +
           std::to_string(rd()) + ".log";
}

// fork + exec of the service binary with stdout and stderr to the given files.
pid_t _spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out_path,
             const std::string& err_path) {
    std::vector<std::string> argv_text{ACCOUNT_SERVICE_BIN};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // With equal paths both streams share one descriptor and so one file offset; a second open
        // would give each its own offset and let them overwrite each other.
        int err = err_path == out_path ? out : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        // putenv keeps the pointer it is given, so the strings must stay alive until execv; the
        // child's copy of env does.
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent.
        _exit(127);
    }
    return pid;
}

// A normal exit with 3 gives 3; a death by SIGKILL (9) gives 137.
int _decode(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

}  // namespace

CommandResult run_service_command(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::string out_path = _temp_log("cmd-out");
    std::string err_path = _temp_log("cmd-err");
    pid_t pid = _spawn(args, env, out_path, err_path);
    int st = 0;
    waitpid(pid, &st, 0);
    CommandResult r{_decode(st), _slurp(out_path), _slurp(err_path)};
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

ServiceProcess::ServiceProcess(const std::string& db_url, const std::vector<std::string>& extra_args) {
    log_path_ = _temp_log("serve");
    // Port 0 lets the system choose a free port, so the real number is known only from the log
    // line matched below.
    std::vector<std::string> args{"serve", "--db", db_url, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    pid_ = _spawn(args, {}, log_path_, log_path_);
    static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+))");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && status_ == -1) {
        std::smatch m;
        std::string out = output();
        if (std::regex_search(out, m, listening)) {
            int port = std::stoi(m[1].str());
            httplib::Client cli("127.0.0.1", port);
            auto res = cli.Get("/healthz");
            if (res && res->status == 200) {
                port_ = port;
                return;
            }
        }
        int st = 0;
        // A child that dies during start-up sets status_, which ends the loop early instead of
        // using up the 20 seconds; port_ then stays 0.
        if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = _decode(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ServiceProcess::~ServiceProcess() {
    if (status_ == -1) {
        ::kill(pid_, SIGKILL);
        // The kill is followed by a wait so that the child is reaped and does not stay behind as a
        // zombie.
        wait_exit(10);
    }
    if (!std::getenv("DRILLWISE_KEEP_TEST_LOGS")) std::remove(log_path_.c_str());
}

void ServiceProcess::signal(int sig) { ::kill(pid_, sig); }

int ServiceProcess::wait_exit(double timeout_s) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (status_ == -1 && std::chrono::steady_clock::now() < end) {
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = _decode(st);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

std::string ServiceProcess::output() const { return _slurp(log_path_); }

}  // namespace drillwise::account_service::testing
