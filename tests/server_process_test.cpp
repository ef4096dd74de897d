// The server as a whole process: its environment, banner, health probe, request guard,
// the parent watchdog, a database from a newer version, and a stop in the middle of an
// import.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/db.h"
#include "platform/sqlite.h"
#include "support/server_process.h"
#include "support/simulated_review_log.h"
#include "support/snapshot_fixture.h"
#include "support/study_fixture.h"

using drillwise::testing::free_port;
using drillwise::testing::ServerProcess;
namespace fs = std::filesystem;

namespace {

// Clears what an earlier run with the same process id may have left, but does not create the
// directory. Tests that need files in place before the server starts must create it themselves.
fs::path _temp_dir(const char* name) {
    fs::path p = fs::temp_directory_path() / (std::string("drillwise-proc-") + name + std::to_string(getpid()));
    fs::remove_all(p);
    return p;
}

}  // namespace

TEST(ServerProcess, ServesHealthOnLoopbackAndPrintsTheBanner) {
    int port = free_port();
    auto data = _temp_dir("banner");
    ServerProcess server({{"TALLOWAY_PORT", std::to_string(port)}, {"TALLOWAY_DATA", data.string()}});
    ASSERT_TRUE(server.wait_healthy(port)) << server.output();
    httplib::Client cli("127.0.0.1", port);
    auto res = cli.Get("/healthz");
    // An httplib result is empty when no response arrived, so it has to be checked before it is
    // dereferenced.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "{\"ok\": true}");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    // Nothing made this directory beforehand, so the server created both the data directory and
    // its subfolder.
    EXPECT_TRUE(fs::is_directory(data / "discovery"));
    EXPECT_NE(server.output().find("\n  Drillwise -> http://127.0.0.1:" + std::to_string(port) + "\n\n"),
              std::string::npos)
        << server.output();

    // A foreign Host (DNS rebinding) and a cross-site POST are refused.
    auto foreign = cli.Get("/healthz", {{"Host", "evil.example:" + std::to_string(port)}});
    ASSERT_TRUE(foreign);
    // The same path answered a moment ago, so the refusal comes from the Host header alone.
    EXPECT_EQ(foreign->status, 403);
    auto cross = cli.Post("/anything", {{"Origin", "https://evil.example"}}, "", "text/plain");
    ASSERT_TRUE(cross);
    EXPECT_EQ(cross->status, 403);
    auto missing = cli.Get("/no/such/page");
    ASSERT_TRUE(missing);
    // A request that passes the guard gets the usual 404, which sets the two refusals above apart
    // from a wrong path.
    EXPECT_EQ(missing->status, 404);

    server.kill_now(SIGTERM);
    EXPECT_EQ(server.wait_exit(), 0);
    fs::remove_all(data);
}

// A database that cannot be opened does not stop the start, unlike one from a newer version, which
// ends the process with status 3 in a later test.
TEST(ServerProcess, HealthAnswersEvenWhenTheDataDirectoryIsUnusable) {
    int port = free_port();
    auto blocker = _temp_dir("blocker");
    fs::create_directories(blocker);
    std::ofstream(blocker / "file") << "x";
    // The data directory exists but its database cannot be created inside it.
    auto data = blocker / "data";
    fs::create_directories(data / "app.db");  // a directory where the database file should be
    fs::create_directories(data / "discovery");
    ServerProcess server({{"TALLOWAY_PORT", std::to_string(port)}, {"TALLOWAY_DATA", data.string()}});
    ASSERT_TRUE(server.wait_healthy(port)) << server.output();
    fs::remove_all(blocker);
}

// The values cover text, a fraction, an empty setting, a number above the largest port 65535 and a
// negative one. Each must end the process with a message that names the variable, and without the
// banner.
TEST(ServerProcess, BadPortStopsBeforeListening) {
    for (const char* bad : {"abc", "80.5", "", "99999", "-1"}) {
        ServerProcess server({{"TALLOWAY_PORT", bad}, {"TALLOWAY_DATA", _temp_dir("badport").string()}});
        int status = server.wait_exit();
        EXPECT_NE(status, 0) << bad;
        // A process exit status lies between 0 and 255, so -1 cannot come from the server itself,
        // yet it would pass the check for non-zero.
        EXPECT_NE(status, -1) << bad;
        EXPECT_NE(server.output().find("TALLOWAY_PORT"), std::string::npos) << server.output();
        EXPECT_EQ(server.output().find("Drillwise ->"), std::string::npos) << bad;
    }
}

TEST(ServerProcess, PortInUseEndsTheProcess) {
    int port = free_port();
    auto data = _temp_dir("inuse");
    ServerProcess first({{"TALLOWAY_PORT", std::to_string(port)}, {"TALLOWAY_DATA", data.string()}});
    // The first server must be answering before the second starts; otherwise the two would race
    // for the port and either might lose.
    ASSERT_TRUE(first.wait_healthy(port));
    ServerProcess second({{"TALLOWAY_PORT", std::to_string(port)}, {"TALLOWAY_DATA", data.string()}});
    int status = second.wait_exit();
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    fs::remove_all(data);
}

// The value would fail to parse as a process id, so a healthy server shows that it does no harm.
TEST(ServerProcess, ParentPidVariableIsIgnoredHere) {
    int port = free_port();
    auto data = _temp_dir("ppid");
    ServerProcess server({{"TALLOWAY_PORT", std::to_string(port)},
                          {"TALLOWAY_DATA", data.string()},
                          {"DRILLWISE_PARENT_PID", "not-a-number"}});
    EXPECT_TRUE(server.wait_healthy(port)) << server.output();
    fs::remove_all(data);
}

// The server's parent is an intermediate process that we kill; the orphaned server must
// notice its new parent and exit with status 0 within about two seconds. This test
// process becomes the orphan's new parent (a subreaper), so it can read the exit status.
TEST(ServerProcess, ExitsWhenItsParentDies) {
    // Has to be set before the middle process dies, because the kernel picks the orphan's new
    // parent at that moment. Without it waitpid() could not be used on the server, which is a
    // grandchild.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The run with "0" is the control: it shows that the exit in the first run comes from the
    // watchdog and not from losing the parent as such.
    for (const char* watchdog : {"1", "0"}) {
        int port = free_port();
        auto data = _temp_dir("orphan");
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        pid_t middle = fork();
        if (middle == 0) {
            close(pipefd[0]);
            ServerProcess* server = new ServerProcess({{"TALLOWAY_PORT", std::to_string(port)},
                                                       {"TALLOWAY_DATA", data.string()},
                                                       {"DRILLWISE_PARENT_WATCHDOG", watchdog}});
            // Only the middle process knows the server's id, so it sends it back through the pipe.
            pid_t child = server->pid();
            (void)!write(pipefd[1], &child, sizeof child);
            // Stays alive as the server's parent until it is killed from outside.
            pause();
            _exit(0);
        }
        // While this process held its own copy of the write end, the read below could never see
        // end of file if the middle process died early.
        close(pipefd[1]);
        pid_t server_pid = -1;
        ASSERT_EQ(read(pipefd[0], &server_pid, sizeof server_pid), (ssize_t)sizeof server_pid);
        close(pipefd[0]);
        httplib::Client cli("127.0.0.1", port);
        bool up = false;
        // Up to 500 tries with 20 ms between them, so about ten seconds for the server to come up.
        for (int i = 0; i < 500 && !up; ++i) {
            auto r = cli.Get("/healthz");
            up = r && r->status == 200;
            if (!up) usleep(20000);
        }
        ASSERT_TRUE(up);
        // SIGKILL leaves the middle process no chance to run a destructor or stop its child, so
        // the server can learn of it only by noticing that its parent has changed.
        kill(middle, SIGKILL);
        waitpid(middle, nullptr, 0);
        bool gone = false;
        int status = 0;
        // 40 rounds of 100 ms give four seconds, twice the expected time. WNOHANG makes waitpid()
        // return 0 while the server still runs and its id once it has ended.
        for (int i = 0; i < 40 && !gone; ++i) {
            usleep(100000);
            gone = waitpid(server_pid, &status, WNOHANG) == server_pid;
        }
        if (std::string(watchdog) == "1") {
            ASSERT_TRUE(gone) << "watchdog on: the orphan should exit within about two seconds";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            EXPECT_FALSE(gone) << "watchdog off: the orphan keeps serving";
            // With the watchdog off nothing else ends this server, so it is killed and reaped here
            // before its data directory is removed.
            kill(server_pid, SIGKILL);
            waitpid(server_pid, nullptr, 0);
        }
        fs::remove_all(data);
    }
}

TEST(ServerProcess, ADatabaseFromANewerVersionStopsTheStartAndStaysAsItWas) {
    int port = free_port();
    auto data = _temp_dir("newer");
    fs::create_directories(data);
    {
        // The block closes this connection before the server starts on the same file.
        drillwise::db::Connection conn((data / "app.db").string());
        conn.execute("CREATE TABLE made_later (x)");
        conn.commit();
        conn.execute("PRAGMA user_version = 99");
        conn.commit();
    }
    ServerProcess server({{"TALLOWAY_PORT", std::to_string(port)}, {"TALLOWAY_DATA", data.string()}});
    EXPECT_EQ(server.wait_exit(), 3) << server.output();
    EXPECT_NE(server.output().find(
                  "This database was made by a newer Drillwise (data version 99); update Drillwise to open it."),
              std::string::npos)
        << server.output();
    drillwise::db::Connection conn((data / "app.db").string());
    EXPECT_EQ(conn.scalar("PRAGMA user_version").as_int(), 99);
    // Only made_later may be there. The version alone would not show whether the server had added
    // its own tables before giving up.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM sqlite_schema").as_int(), 1);
    fs::remove_all(data);
}

// SIGTERM while a 100,000-member snapshot is being unpacked: the import gives up, the
// server ends at once and the data stays as it was.
TEST(ServerProcess, SigtermDuringAnImportEndsTheServerAndKeepsTheData) {
    std::string pattern = (fs::temp_directory_path() / "drillwise-proc-import-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so the paths below can be built only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The data sits one level down because the staging folder appears next to it, and `parent` is
    // where staging() looks.
    const fs::path parent = pattern, data = parent / "data";
    int port = free_port();
    ServerProcess server({{"TALLOWAY_PORT", std::to_string(port)}, {"TALLOWAY_DATA", data.string()}});
    ASSERT_TRUE(server.wait_healthy(port)) << server.output();

    std::vector<drillwise::testing::ZipEntry> entries = {{"app.db", drillwise::testing::study_database_bytes()}};
    // Together with app.db these 99,999 files make the 100,000 members, enough to keep the
    // unpacking busy while the signal is sent.
    for (int i = 1; i < 100'000; ++i) entries.push_back({"discovery/" + std::to_string(i) + ".json", "[]"});
    const std::string archive = drillwise::testing::make_zip(entries);
    // The request blocks until the server answers or goes away, so it needs a thread of its own.
    // Its result is ignored, since the server is stopped in the middle of it.
    std::thread upload([port, &archive] {
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(60, 0);
        httplib::MultipartFormDataItems items = {{"snapshot", archive, "drillwise-snapshot.zip", "application/zip"}};
        cli.Post("/companion/import", items);
    });
    // The import is unpacking once its staging folder is there.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto staging = [&parent] {
        for (const auto& e : fs::directory_iterator(parent))
            if (e.path().filename().string().rfind(".snapshot-", 0) == 0) return true;
        return false;
    };
    while (!staging() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Checked again after the loop, which also ends when the time is up. Without a staging folder
    // the signal would not fall within an import and the test would prove nothing.
    ASSERT_TRUE(staging()) << server.output();

    const auto signalled = std::chrono::steady_clock::now();
    server.kill_now(SIGTERM);
    // Waits well past the 5 second bound below, so a slow stop is reported with its time and not
    // merely as a process that did not end.
    const int status = server.wait_exit(30);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    upload.join();
    ::testing::Test::RecordProperty("sigterm_to_exit_ms", std::to_string(static_cast<int>(took * 1000)));
    EXPECT_EQ(status, 0) << server.output();
    // Two seconds is the promise; the bound leaves room for a loaded machine under the
    // sanitizers.
    EXPECT_LT(took, 5.0) << server.output();
    drillwise::db::Connection conn((data / "app.db").string());
    EXPECT_EQ(conn.scalar("PRAGMA integrity_check").as_text(), "ok");
    // The data directory was new, so no rows in `problems` and no 1.json mean that nothing from
    // the snapshot reached it.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM problems").as_int(), 0);
    EXPECT_FALSE(fs::exists(data / "discovery" / "1.json"));
    fs::remove_all(parent);
}

// A parameter fit runs on a thread of its own; SIGTERM must still end the server at once
// (the fit is told to stop and its thread waited for), with a clean exit.
TEST(ServerProcess, StopsPromptlyWhileAFitRuns) {
    int port = free_port();
    auto data = _temp_dir("fit");
    fs::create_directories(data);
    {
        drillwise::db::Connection conn = drillwise::db::connect((data / "app.db").string());
        const auto log = drillwise::testing::simulate_review_log(drillwise::testing::UNUSUAL_MEMORY, 30000, 3);
        // Indexed by the rating's number, with a blank at 0 so that again to easy sit at 1 to 4.
        static const char* WORDS[] = {"", "again", "hard", "good", "easy"};
        std::map<int64_t, int64_t> problem;
        for (const auto& r : log.reviews) {
            // The first review of a card inserts a 0, which is replaced at once by the id of a new
            // problem; later reviews of that card find the id. For card 7, the first adds problem
            // "card-7" and the second only adds a review to it.
            auto [it, fresh] = problem.try_emplace(r.card_id, 0);
            if (fresh) it->second = drillwise::testing::add_problem(conn, {.slug = "card-" + std::to_string(r.card_id)});
            drillwise::testing::add_review(conn, it->second,
                                           {.reviewed_at = drillwise::to_iso(r.at), .rating = WORDS[int(r.rating)]});
        }
        // The server reads the file through its own connection, so the reviews must be committed
        // before it starts.
        conn.commit();
    }
    ServerProcess server({{"TALLOWAY_PORT", std::to_string(port)}, {"TALLOWAY_DATA", data.string()}});
    ASSERT_TRUE(server.wait_healthy(port)) << server.output();
    httplib::Client cli("127.0.0.1", port);
    auto started = cli.Post("/fsrs/fit", {{"Accept", "application/json"}}, "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(started);
    // 202 means the work was accepted but not finished: the reply arrives while the fit goes on in
    // its thread.
    EXPECT_EQ(started->status, 202);
    auto progress = cli.Get("/fsrs/fit/progress");
    ASSERT_TRUE(progress);
    // Makes sure the fit is still running just before the signal; otherwise the test could pass by
    // stopping an idle server.
    EXPECT_NE(progress->body.find("\"state\":\"running\""), std::string::npos) << progress->body;

    server.kill_now(SIGTERM);
    EXPECT_EQ(server.wait_exit(10.0), 0) << server.output();
    fs::remove_all(data);
}
