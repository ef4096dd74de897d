// The command line: what it accepts, where unset settings come from, and the exit
// status 2 with a message for what it refuses.
#include <gtest/gtest.h>

#include <map>

#include "account_service/command_line.h"
#include "account_service/support/service_process.h"

using namespace drillwise::account_service;

namespace {

// Runs the parser with a map in place of the process environment and a fixed directory, so the
// results do not depend on the machine. As with getenv, an unset name gives nullptr. The lambda
// owns a copy of the map, which keeps the returned pointers valid while the parser uses them.
Command _parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return parse_command_line(
        args,
        [env](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        "/srv/here");
}

TEST(CommandLine, ReadsFlagsThenEnvironmentThenDefaults) {
    auto plain = _parse({"serve"});
    EXPECT_EQ(plain.kind, Command::Kind::serve);
    EXPECT_EQ(plain.settings.db_url, "sqlite:///srv/here/account-service.db");
    EXPECT_EQ(plain.settings.listen_host, "127.0.0.1");
    EXPECT_TRUE(plain.settings.public_url.empty()) << "filled from the bound address at start";
    EXPECT_FALSE(plain.settings.github.enabled());

    std::map<std::string, std::string> env{{"DRILLWISE_ACCOUNT_DB", "postgresql://u@db/sync"},
                                           {"DRILLWISE_ACCOUNT_PUBLIC_URL", "https://sync.example/"},
                                           {"DRILLWISE_GITHUB_CLIENT_ID", "id"},
                                           {"DRILLWISE_GITHUB_CLIENT_SECRET", "secret"}};
    auto from_env = _parse({"serve", "--listen", "0.0.0.0:9000"}, env);
    EXPECT_EQ(from_env.settings.db_url, "postgresql://u@db/sync");
    // The slash at the end of the environment's value is removed.
    EXPECT_EQ(from_env.settings.public_url, "https://sync.example");
    EXPECT_EQ(from_env.settings.listen_host, "0.0.0.0");
    EXPECT_EQ(from_env.settings.listen_port, 9000);
    EXPECT_TRUE(from_env.settings.github.enabled());

    // The environment sets both values as well, so this shows that flags win. It also covers both
    // spellings, `--db=value` and `--public-url value`.
    auto flags = _parse({"serve", "--db=sqlite:///x.db", "--public-url", "http://127.0.0.1:1"}, env);
    EXPECT_EQ(flags.settings.db_url, "sqlite:///x.db");
    EXPECT_EQ(flags.settings.public_url, "http://127.0.0.1:1");

    auto approve = _parse({"approve-device", "--db", "sqlite:///x.db", "bcdf-ghjk", "alice"});
    EXPECT_EQ(approve.kind, Command::Kind::approve_device);
    // The code is kept as typed; the parser neither changes its case nor drops the dash.
    EXPECT_EQ(approve.user_code, "bcdf-ghjk");
    EXPECT_EQ(approve.user_name, "alice");
    EXPECT_EQ(_parse({"add-user", "bob"}).user_name, "bob");
    EXPECT_EQ(_parse({"serve", "--help"}).kind, Command::Kind::help);
}

TEST(CommandLine, RefusesWhatItCannotRun) {
    // Each list has one reason to be refused: 99999 is above the highest port 65535, 1.5 is not a
    // whole number, a GitHub client id comes without its secret, `--listen` does not belong to
    // add-user, and the last entry lacks the user name.
    std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"serve", "--bogus"},
        {"serve", "--db"},
        {"serve", "--listen", "nope"},
        {"serve", "--listen", "127.0.0.1:99999"},
        {"serve", "--listen", "127.0.0.1:http"},
        {"serve", "--public-url", "ftp://x"},
        {"serve", "--public-url", "https://"},
        {"serve", "--threads", "0"},
        {"serve", "--poll-interval", "1.5"},
        {"serve", "--db", "mysql://x"},
        {"serve", "--github-client-id", "only-the-id"},
        {"serve", "extra"},
        {"add-user"},
        {"add-user", "bad name"},
        {"add-user", "--listen", "127.0.0.1:1", "bob"},
        {"approve-device", "BCDF-GHJK"},
    };
    for (const auto& args : bad) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_THROW(_parse(args), UsageError) << shown;
    }
    // The cases above only see the exception; this one runs the real program to check that it
    // becomes exit status 2 and that the message names the option at fault.
    auto run = drillwise::account_service::testing::run_service_command({"serve", "--listen", "nope"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--listen"), std::string::npos) << run.err;
}

}  // namespace
