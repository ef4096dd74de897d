/*
 * Drives the watch loop with a scripted liveness check and a recording sleep, so no real process
 * or delay is involved: two live polls, then the death.
 */
#include "app/watchdog.h"

#include <gtest/gtest.h>

#include <vector>

using namespace drillwise::watchdog;

TEST(Watchdog, PollsUntilThePidDiesThenActsOnce) {
    std::vector<double> sleeps;
    int checks = 0, deaths = 0;
    _watch_parent_pid(
        42, [&](long pid) { EXPECT_EQ(pid, 42); return ++checks < 3; }, [&] { ++deaths; }, 0.5,
        [&](double s) { sleeps.push_back(s); });
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(deaths, 1);
    // The first check comes one poll interval after the start.
    EXPECT_EQ(sleeps, (std::vector<double>{0.5, 0.5, 0.5}));
}
