// The backend supervisor against real child processes: a small script standing in for
// the backend where its output and exit status matter, the real drillwise-server for a
// full start and quit, and a scripted HTTP server for the health wait's timing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/backend_process.h"
#include "core/http_client.h"

namespace drillwise::shell::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The interface thread's queue, pumped by the test. Tasks posted after the test ended
// land in a queue nobody runs.
class TestQueue {
  public:
    // The returned function holds its own shared_ptr to the State, not a pointer to this
    // TestQueue. A supervisor thread can therefore still post after the fixture has been
    // destroyed, because its copy keeps the mutex and the deque alive.
    MainQueue queue() {
        return [state = state_](std::function<void()> task) {
            std::lock_guard lock(state->mutex);
            state->tasks.push_back(std::move(task));
            state->cv.notify_all();
        };
    }
    // Runs queued tasks until `done` holds or `timeout` passes; returns `done()`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        // The deadline is fixed once, so a stream of tasks does not restart the timeout. It bounds
        // only the wait for a task: one that is already queued still runs after the deadline.
        auto until = Clock::now() + timeout;
        while (!done()) {
            std::function<void()> task;
            {
                // The lock covers only the wait and the pop. The task runs after the block has
                // released it, since a task may post to this same queue and would deadlock on the
                // non-recursive mutex.
                std::unique_lock lock(state_->mutex);
                // On timeout the condition is asked once more, because another thread may have
                // made it true without posting a task.
                if (!state_->cv.wait_until(lock, until, [&] { return !state_->tasks.empty(); })) return done();
                task = std::move(state_->tasks.front());
                state_->tasks.pop_front();
            }
            task();
        }
        return true;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>> tasks;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// An HTTP server on 127.0.0.1 that answers the n-th request (from 0) with plan(n): a
// status code, or 0 to hold the connection silent for a while.
class ScriptedServer {
  public:
    // The zeroed sin_port makes the kernel pick a free port, which getsockname then reads back for
    // url(). The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns; the backlog holds it until accept.
    explicit ScriptedServer(std::function<int(int)> plan) : plan_(std::move(plan)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 16);
        thread_ = std::thread([this] { _serve(); });
    }
    // The order matters. stop_ goes first so that held connections give up at their next 100 ms
    // step, and shutdown wakes the blocked accept. The accept thread is joined before the workers
    // because it is the one that appends to workers_. A thread left unjoined would end the test
    // program through std::terminate.
    ~ScriptedServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
        for (auto& w : workers_) w.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Clock::time_point> arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

  private:
    // Requests are numbered by accepted connection, which works because each answer closes its
    // connection. plan_ runs on this thread, in order of arrival, before the worker starts.
    void _serve() {
        for (int n = 0; !stop_; ++n) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            {
                std::lock_guard lock(mutex_);
                arrivals_.push_back(Clock::now());
            }
            // One thread per connection: a held connection must not delay the next probe.
            workers_.emplace_back([this, c, status = plan_(n)] { _answer(c, status); });
        }
    }
    void _answer(int c, int status) {
        char buf[2048];
        std::string req;
        // Reading stops at the blank line that ends the headers, which is a whole request for a
        // GET without a body. The content is not looked at; a client that hangs up early only ends
        // the loop.
        while (req.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = read(c, buf, sizeof buf);
            if (got <= 0) break;
            req.append(buf, static_cast<size_t>(got));
        }
        if (status == 0) {
            // Forty steps of 100 ms hold the connection for about 4 s, well beyond the 1 s probe
            // timeout used below. The short steps let the destructor cut the hold off.
            for (int i = 0; i < 40 && !stop_; ++i) std::this_thread::sleep_for(100ms);
        } else {
            std::string resp =
                "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            (void)!write(c, resp.data(), resp.size());
        }
        close(c);
    }
    std::function<int(int)> plan_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> arrivals_;
    std::thread thread_;
    std::vector<std::thread> workers_;
};

class BackendProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test programs that run side by side, and tests
        // within one program, out of each other's folders.
        dir_ = fs::temp_directory_path() / ("shell_backend_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The environment is passed in whole, so each test decides for itself whether DRILLWISE_URL is
    // present and the supervisor probes an address instead of starting exe. The data and log
    // folders are only named here, not created, which lets tests check who makes them.
    BackendSetup setup(fs::path exe, Environment env, BackendTimings timings = {}) {
        return {std::move(exe), dir_ / "data", dir_ / "logs" / "backend.log", std::move(env), queue_.queue(), timings};
    }
    fs::path script(const std::string& body) {
        fs::path p = dir_ / "fake-backend";
        // The temporary stream closes at the end of this statement. That has to happen before the
        // script is started, since Linux refuses to execute a file that is still open for writing.
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    // A file that is missing or cannot be opened reads as an empty string, so a caller that needs
    // content must check for it.
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    TestQueue queue_;
};

TEST(BackendSupervisorRules, OverrideEnvironmentAndLogTail) {
    EXPECT_EQ(overrideURL({"DRILLWISE_URL=http://127.0.0.1:8377"}), "http://127.0.0.1:8377");
    EXPECT_EQ(overrideURL({"DRILLWISE_URL=https://drill.example/"}), "https://drill.example/");
    for (const char* v : {"DRILLWISE_URL=", "DRILLWISE_URL=not a url", "DRILLWISE_URL=localhost:8377",
                          "DRILLWISE_URL=file:///tmp", "OTHER=http://x/"})
        EXPECT_FALSE(overrideURL({v})) << v;

    // The first TALLOWAY_PORT is replaced where it stands, the second is dropped, and
    // TALLOWAY_DATA is appended without the trailing slash of its argument. The comparison is
    // between ordered lists, so a changed order fails too.
    Environment env = childEnvironment({"PATH=/bin", "TALLOWAY_PORT=1", "HOME=/h", "TALLOWAY_PORT=2"},
                                       "/home/u/.local/share/Drillwise/", 5123);
    EXPECT_EQ(env, (Environment{"PATH=/bin", "TALLOWAY_PORT=5123", "HOME=/h",
                                "TALLOWAY_DATA=/home/u/.local/share/Drillwise"}));

    // The tail is the last eight non-empty lines. In the fourth case the two blank lines are
    // dropped before counting, which leaves ten lines, and 3 to 10 remain.
    struct Case {
        const char* log;
        const char* tail;
    } cases[] = {
        {"", ""},
        {"\n\n\n", ""},
        {"one\n\ntwo\n", "one\ntwo"},
        {"1\n2\n\n3\n4\n5\n\n6\n7\n8\n9\n10", "3\n4\n5\n6\n7\n8\n9\n10"},
        {"  \nx", "  \nx"},  // a line of blanks is not empty
    };
    for (const auto& c : cases) EXPECT_EQ(logTail(c.log), c.tail) << c.log;
    EXPECT_EQ(exitReport(1, ""), "Backend exited (status 1).\n\n");
    EXPECT_EQ(signalReport(SIGSEGV, "a\nb"), "Backend was stopped by signal " + std::to_string(SIGSEGV) +
                                                   " (SIGSEGV).\n\na\nb");
}

TEST_F(BackendProcessTest, ChildKilledBySignalIsReportedAsStoppedByIt) {
    // $$ is the shell's own process id, so the child dies by a signal and has no exit status. The
    // echo comes first so that the report has a log tail to carry.
    fs::path exe = script("echo last words\nkill -KILL $$\n");
    BackendProcess backend(setup(exe, {"PATH=/usr/bin:/bin"}, BackendTimings{200ms, 200ms, 500ms, 100ms}));
    std::optional<std::string> report;
    backend.setOnUnexpectedExit([&](const std::string& r) { report = r; });
    backend.start([](const StartResult&) {});
    ASSERT_TRUE(queue_.runUntil([&] { return report.has_value(); }, 10s));
    EXPECT_EQ(*report, "Backend was stopped by signal 9 (SIGKILL).\n\nlast words");
}

TEST_F(BackendProcessTest, MissingBinaryFailsAtOncePickingNoPort) {
    // Without DRILLWISE_URL the supervisor needs the binary. The override tests below pass the
    // same missing path and still succeed, because they start no child.
    BackendProcess backend(setup(dir_ / "nothing-here", {}));
    std::optional<StartResult> result;
    backend.start([&](const StartResult& r) { result = r; });
    ASSERT_TRUE(result);  // before start returned
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->description(), "The bundled backend binary is missing from the app's Resources.");
    EXPECT_FALSE(backend.baseURL());
    EXPECT_TRUE(fs::is_directory(dir_ / "logs"));  // made at construction
}

TEST_F(BackendProcessTest, ChildGetsItsEnvironmentAndItsEndIsReportedWithTheLogTail) {
    fs::create_directories(dir_ / "logs");
    // Planted so that the check further down can tell a log that is started afresh from one that
    // is appended to.
    std::ofstream(dir_ / "logs" / "backend.log") << "left over from the previous run\n";
    // The script writes nine non-empty lines, so the eight-line tail begins at "two" and loses the
    // data= line. "three" goes to stderr and must still appear between its neighbours, which shows
    // that both streams reach the same log in order.
    fs::path exe = script(
        "echo \"data=$TALLOWAY_DATA port=$TALLOWAY_PORT keep=$KEEP_ME\"\n"
        "echo; echo two; echo three 1>&2; echo; echo four; echo five; echo six; echo seven; echo eight; echo nine\n"
        "exit 3\n");
    BackendTimings quick{200ms, 200ms, 1000ms, 100ms};
    BackendProcess backend(setup(exe, {"KEEP_ME=yes", "TALLOWAY_PORT=1", "PATH=/usr/bin:/bin"}, quick));
    std::optional<std::string> report;
    std::optional<StartResult> result;
    backend.setOnUnexpectedExit([&](const std::string& r) { report = r; });
    backend.start([&](const StartResult& r) { result = r; });
    ASSERT_TRUE(backend.baseURL());
    ASSERT_TRUE(backend.process());
    // The port is known as soon as start() returns, before the child has answered anything. It is
    // cut out of the address here to be compared with what the script saw in TALLOWAY_PORT.
    std::string port = backend.baseURL()->substr(std::string("http://127.0.0.1:").size());

    // The exit report and the start result are separate events with no fixed order, so the loop
    // waits for both.
    ASSERT_TRUE(queue_.runUntil([&] { return report && result; }, 10s));
    EXPECT_EQ(*report, "Backend exited (status 3).\n\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine");
    std::string log = read(dir_ / "logs" / "backend.log");
    EXPECT_EQ(log.find("left over"), std::string::npos);
    // The inherited TALLOWAY_PORT=1 must have given way to the chosen port, while the unrelated
    // KEEP_ME passes through unchanged.
    EXPECT_EQ(log.substr(0, log.find('\n')), "data=" + (dir_ / "data").string() + " port=" + port + " keep=yes");
    // The script never creates this folder, so it must come from the supervisor.
    EXPECT_TRUE(fs::is_directory(dir_ / "data"));
    // The health wait goes on by itself and ends at its deadline, naming the log.
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->description(),
              "The backend did not become ready in time. See log: " + (dir_ / "logs" / "backend.log").string());
}

TEST_F(BackendProcessTest, RealBackendStartsAndItsRequestedEndIsSilent) {
    // HOME points into the test folder, so anything the server keeps under its home directory is
    // removed by TearDown.
    BackendProcess backend(setup(DRILLWISE_SERVER_BIN, {"PATH=/usr/bin:/bin", "HOME=" + dir_.string()}));
    std::optional<std::string> report;
    std::optional<StartResult> result;
    backend.setOnUnexpectedExit([&](const std::string& r) { report = r; });
    backend.start([&](const StartResult& r) { result = r; });
    ASSERT_TRUE(queue_.runUntil([&] { return result.has_value(); }, 30s));
    ASSERT_TRUE(result->ok()) << result->error->description();
    EXPECT_EQ(result->baseURL, *backend.baseURL());
    EXPECT_EQ(httpSend({"GET", result->baseURL + "/healthz", 2000ms}).status, 200);
    EXPECT_NE(read(dir_ / "logs" / "backend.log").find("Drillwise -> " + result->baseURL), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir_ / "data" / "discovery"));  // the backend made its data folders there

    // The id is copied first because process() is empty once terminateProcess() has returned, and
    // the wait below still needs it.
    pid_t pid = *backend.process();
    // This has to come before the terminate call. Otherwise the child could end while its exit
    // still counts as unexpected, and a report would follow.
    backend.setExpectedExit(true);
    backend.terminateProcess();
    EXPECT_FALSE(backend.process());
    // The child ends (the watcher reaps it) and nothing is reported.
    auto until = Clock::now() + 5s;
    while (kill(pid, 0) == 0 && Clock::now() < until) std::this_thread::sleep_for(50ms);
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has ended
    // but was not reaped still exists for kill, so a failure here shows that it was reaped as
    // well.
    EXPECT_NE(kill(pid, 0), 0);
    // This wait is meant to run out: it gives a wrong report 300 ms to arrive before the next line
    // rules it out.
    queue_.runUntil([&] { return report.has_value(); }, 300ms);
    EXPECT_FALSE(report);
}

TEST_F(BackendProcessTest, OverrideUrlIsProbedUntilItAnswers200AndStartsNoChild) {
    // Requests 0 and 1 get 503 and request 2 gets 200, so exactly three arrivals are expected: an
    // error status must lead to another probe, and the first 200 must end the probing.
    ScriptedServer server([](int n) { return n < 2 ? 503 : 200; });
    BackendProcess backend(setup(dir_ / "nothing-here", {"DRILLWISE_URL=" + server.url()}));
    std::optional<StartResult> result;
    backend.start([&](const StartResult& r) { result = r; });
    EXPECT_EQ(backend.baseURL(), server.url());
    ASSERT_TRUE(queue_.runUntil([&] { return result.has_value(); }, 10s));
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(result->baseURL, server.url());
    EXPECT_FALSE(backend.process());
    EXPECT_FALSE(fs::exists(dir_ / "logs" / "backend.log"));
    EXPECT_FALSE(fs::exists(dir_ / "data"));
    auto at = server.arrivals();
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[1] - at[0], 300ms);  // each retry 0.3 s after the previous answer
    EXPECT_GE(at[2] - at[1], 300ms);
}

TEST_F(BackendProcessTest, ProbeWithoutProgressEndsAtItsTimeoutAndTheNextFollows) {
    ScriptedServer server([](int n) { return n == 0 ? 0 : 200; });
    BackendTimings timings;
    timings.probeTimeout = 1000ms;
    BackendProcess backend(setup(dir_ / "nothing-here", {"DRILLWISE_URL=" + server.url()}, timings));
    std::optional<StartResult> result;
    backend.start([&](const StartResult& r) { result = r; });
    ASSERT_TRUE(queue_.runUntil([&] { return result.has_value(); }, 10s));
    EXPECT_TRUE(result->ok());
    auto at = server.arrivals();
    ASSERT_EQ(at.size(), 2u);
    // 1 s without progress, then the 0.3 s retry delay; the arrival times are taken at
    // accept, a little after each probe began, so allow some slack below 1.3 s.
    EXPECT_GE(at[1] - at[0], 1200ms);
    // The upper bound lies below the server's hold of about 4 s. It proves that the probe ended by
    // its own timeout and not because the server closed the connection.
    EXPECT_LT(at[1] - at[0], 3000ms);
}

TEST_F(BackendProcessTest, OverrideThatNeverAnswersFailsAfterItsDeadline) {
    // Nothing is expected to listen on a port just found free, so each probe fails quickly and
    // only the deadline can end the wait.
    auto port = BackendProcess::pickFreePort();
    ASSERT_TRUE(port);
    BackendTimings timings;
    timings.overrideDeadline = 600ms;
    BackendProcess backend(
        setup(dir_ / "nothing-here", {"DRILLWISE_URL=http://127.0.0.1:" + std::to_string(*port)}, timings));
    std::optional<StartResult> result;
    // Taken before start(), so the measured time covers the whole wait and the lower bound below
    // cannot fail through a late first reading.
    auto started = Clock::now();
    backend.start([&](const StartResult& r) { result = r; });
    ASSERT_TRUE(queue_.runUntil([&] { return result.has_value(); }, 10s));
    EXPECT_GE(Clock::now() - started, 600ms);
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->kind, BackendError::Case::startupTimeout);
    EXPECT_NE(result->error->description().find((dir_ / "logs" / "backend.log").string()), std::string::npos);
}

TEST_F(BackendProcessTest, ReleasedSupervisorReportsNothing) {
    // The sleep keeps the child alive past the end of the block below, so its exit comes when the
    // supervisor is already gone.
    fs::path exe = script("sleep 0.3; exit 1\n");
    // Declared outside the block so that a late callback would still write to a live variable, and
    // atomic in case it came from another thread.
    std::atomic<bool> called{false};
    {
        BackendProcess backend(setup(exe, {"PATH=/usr/bin:/bin"}, BackendTimings{200ms, 200ms, 500ms, 100ms}));
        backend.setOnUnexpectedExit([&](const std::string&) { called = true; });
        backend.start([&](const StartResult&) { called = true; });
    }
    // Pumping for 1.5 s outlasts the script's 0.3 s, so a task that was queued before or after the
    // supervisor's destruction gets its chance to run and be noticed.
    queue_.runUntil([&] { return called.load(); }, 1500ms);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace drillwise::shell::core
