// One start per data folder: the lock, the socket's place, and the hand-off of links
// from a later start to the first, over a real socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/single_instance.h"

namespace drillwise::shell::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Role = InstanceClaim::Role;

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/drillwise-instance-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the later start on its own thread while this one serves the socket, as the
    // first start's main loop would.
    Role laterStart(const InstancePaths& paths, HandoffListener& listener, const std::vector<std::string>& links,
                    std::optional<std::vector<std::string>>& received) {
        auto later = std::async(std::launch::async, [&] { return claimInstance(paths, links, 3s).role; });
        auto until = std::chrono::steady_clock::now() + 5s;
        while (!received && std::chrono::steady_clock::now() < until) {
            received = listener.accept();
            if (!received) std::this_thread::sleep_for(10ms);
        }
        return later.get();
    }

    fs::path dir_;
};

TEST(HandoffMessage, CarriesLinksLineByLine) {
    std::vector<std::string> links{"drillwise://account/connected?x=1", "file:///tmp/a%20b"};
    EXPECT_EQ(parseHandoffMessage(handoffMessage(links)), links);
    EXPECT_EQ(parseHandoffMessage(handoffMessage({})), std::vector<std::string>{});
    // A link with a line break would split into two; it is left out.
    EXPECT_EQ(parseHandoffMessage(handoffMessage({"a\nb", "c"})), std::vector<std::string>{"c"});
    for (const char* text : {"", "GET / HTTP/1.1\r\n\r\n", "drillwise-open 2\nx\n", "drillwise-open 1"})
        EXPECT_FALSE(parseHandoffMessage(text)) << text;
}

TEST_F(SingleInstanceTest, SocketLivesInTheRuntimeFolderElseInTheDataFolder) {
    auto a = instancePaths({"XDG_RUNTIME_DIR=/run/user/1000"}, "/home/u/.local/share/Drillwise");
    auto b = instancePaths({"XDG_RUNTIME_DIR=/run/user/1000"}, "/home/u/.local/share/Drillwise/");
    auto other = instancePaths({"XDG_RUNTIME_DIR=/run/user/1000"}, "/home/u/elsewhere");
    EXPECT_EQ(a.lockFile, "/home/u/.local/share/Drillwise/instance.lock");
    EXPECT_EQ(a.socket.parent_path(), "/run/user/1000");
    EXPECT_EQ(a.socket.filename().string().substr(0, 10), "drillwise-");
    EXPECT_EQ(a.socket, b.socket);  // one folder, however it is spelled
    EXPECT_NE(a.socket, other.socket);
    for (Environment env : {Environment{}, Environment{"XDG_RUNTIME_DIR="}, Environment{"XDG_RUNTIME_DIR=run"}})
        EXPECT_EQ(instancePaths(env, "/d").socket, "/d/instance.sock");
}

TEST_F(SingleInstanceTest, LaterStartsHandTheirLinksToTheFirstAndStartNothing) {
    InstancePaths paths = instancePaths({}, dir_ / "data");
    InstanceClaim first = claimInstance(paths, {}, 1s);
    ASSERT_EQ(first.role, Role::primary);
    ASSERT_TRUE(first.lock);
    EXPECT_EQ(first.lock->state(), InstanceLock::State::held);
    ASSERT_TRUE(first.listener);
    struct stat st{};
    ASSERT_EQ(stat(paths.socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::optional<std::vector<std::string>> received;
    EXPECT_EQ(laterStart(paths, *first.listener, {"drillwise://account/connected"}, received), Role::handedOff);
    EXPECT_EQ(received, std::vector<std::string>{"drillwise://account/connected"});
    received.reset();
    EXPECT_EQ(laterStart(paths, *first.listener, {}, received), Role::handedOff);  // a plain start: show the window
    EXPECT_EQ(received, std::vector<std::string>{});

    // Something that is not a start gets no acknowledgement, and the listener goes on.
    int peer = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, paths.socket.c_str());
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(write(peer, "hello\n", 6), 6);
    shutdown(peer, SHUT_WR);
    EXPECT_FALSE(first.listener->accept());
    char answer[8];
    EXPECT_EQ(read(peer, answer, sizeof answer), 0);
    close(peer);

    // The first one gone (lock released, socket removed): the next start owns the folder.
    first = InstanceClaim{Role::failed, std::nullopt, std::nullopt};
    EXPECT_FALSE(fs::exists(paths.socket));
    InstanceClaim next = claimInstance(paths, {}, 1s);
    EXPECT_EQ(next.role, Role::primary);
    EXPECT_TRUE(next.listener);
}

TEST_F(SingleInstanceTest, OwnerThatNeverAnswersFailsTheLaterStartAfterItsPatience) {
    InstancePaths paths = instancePaths({}, dir_ / "data");
    InstanceLock lock = InstanceLock::tryAcquire(paths.lockFile);
    ASSERT_EQ(lock.state(), InstanceLock::State::held);
    EXPECT_EQ(InstanceLock::tryAcquire(paths.lockFile).state(), InstanceLock::State::heldByOther);
    std::ofstream(paths.socket) << "left by a start that crashed\n";
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(claimInstance(paths, {"drillwise://account/connected"}, 300ms).role, Role::failed);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);

    // Its owner gone, the file it left is no obstacle: the next start listens there.
    lock = InstanceLock::tryAcquire(dir_ / "unrelated.lock");
    InstanceClaim claim = claimInstance(paths, {}, 1s);
    ASSERT_EQ(claim.role, Role::primary);
    EXPECT_TRUE(claim.listener);
}

TEST_F(SingleInstanceTest, UnusableDataFolderStillStartsAlone) {
    std::ofstream(dir_ / "file") << "x";
    InstanceClaim claim = claimInstance(instancePaths({}, dir_ / "file" / "data"), {}, 1s);
    EXPECT_EQ(claim.role, Role::primary);
    ASSERT_TRUE(claim.lock);
    EXPECT_EQ(claim.lock->state(), InstanceLock::State::unavailable);
    EXPECT_FALSE(claim.listener);
}

}  // namespace
}  // namespace drillwise::shell::core
