#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace drillwise::platform;
using namespace std::chrono_literals;

TEST(RunProcess, CapturesExitStatusAndBothStreams) {
    auto r = run_process({"sh", "-c", "printf out; printf err >&2; exit 3"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.stdout_text, "out");
    EXPECT_EQ(r.stderr_text, "err");

    // Large output on both streams at once must not dead-lock on a full pipe.
    r = run_process({"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stdout_text.size(), 300000u);
    EXPECT_EQ(r.stderr_text.size(), 300000u);
}

TEST(RunProcess, PassesEnvironmentAndGivesNoInput) {
    ProcessOptions options;
    options.env = {{"DRILLWISE_PROBE", "x y"}};
    auto r = run_process({"sh", "-c", "printf '%s|' \"$DRILLWISE_PROBE\"; cat; printf end"}, options);
    EXPECT_EQ(r.stdout_text, "x y|end");  // stdin is empty, so cat ends at once
}

TEST(RunProcess, KillsTheWholeGroupAtTheTimeLimit) {
    ProcessOptions options;
    options.time_limit = 300ms;
    auto start = std::chrono::steady_clock::now();
    // The background sleep keeps the pipe open after the shell is gone; it must die too.
    EXPECT_THROW(run_process({"sh", "-c", "sleep 30 & sleep 30"}, options), ProcessTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(RunProcess, TheStopCheckEndsTheWholeGroupEarly) {
    ProcessOptions options;
    options.time_limit = 60s;
    const auto start = std::chrono::steady_clock::now();
    options.stop = [&] { return std::chrono::steady_clock::now() - start > 200ms; };
    EXPECT_THROW(run_process({"sh", "-c", "sleep 30 & sleep 30"}, options), ProcessStopped);
    // A check that never says stop changes nothing.
    options.stop = [] { return false; };
    EXPECT_EQ(run_process({"sh", "-c", "printf done"}, options).stdout_text, "done");
}

TEST(RunProcess, MissingProgramFailsToStart) {
    EXPECT_THROW(run_process({"drillwise-no-such-program"}), ProcessStartError);
    EXPECT_THROW(run_process({}), std::invalid_argument);
}
