// Wrong passwords counted per name and address: one address guessing locks out only
// itself, guessing from many addresses is still held back per name.
#include "account_service/rate_limit.h"

#include <gtest/gtest.h>

using drillwise::account_service::PasswordAttempts;

namespace {

constexpr int64_t MINUTE = 60 * 1000;

TEST(PasswordAttempts, OneAddressLocksOutOnlyItselfWhileManyAddressesAreHeldBackPerName) {
    PasswordAttempts attempts;
    int64_t now = 1'000'000;
    for (int i = 0; i < 10; ++i) {
        ASSERT_FALSE(attempts.blocked("alice", "10.0.0.66", now)) << "failure " << i;
        attempts.record_failure("alice", "10.0.0.66", now);
    }
    EXPECT_TRUE(attempts.blocked("alice", "10.0.0.66", now));
    EXPECT_FALSE(attempts.blocked("alice", "192.168.1.5", now)) << "the owner elsewhere still signs in";
    EXPECT_FALSE(attempts.blocked("bob", "10.0.0.66", now)) << "another name from there is not yet held back";
    // The address's own limit over every name.
    for (int i = 0; i < 10; ++i) attempts.record_failure("name" + std::to_string(i), "10.0.0.66", now);
    EXPECT_TRUE(attempts.blocked("bob", "10.0.0.66", now));

    // Ten failures from each of nine more addresses: the name is held back everywhere.
    for (int a = 1; a <= 9; ++a)
        for (int i = 0; i < 10; ++i) attempts.record_failure("alice", "10.0.1." + std::to_string(a), now);
    EXPECT_TRUE(attempts.blocked("alice", "192.168.1.5", now));
    EXPECT_FALSE(attempts.blocked("carol", "192.168.1.5", now));
    EXPECT_FALSE(attempts.blocked("alice", "192.168.1.5", now + 15 * MINUTE)) << "the window passes";

    // A right password clears only its own address's count for the name.
    PasswordAttempts fresh;
    for (int i = 0; i < 9; ++i) fresh.record_failure("alice", "10.0.0.1", now);
    fresh.record_success("alice", "10.0.0.1");
    fresh.record_failure("alice", "10.0.0.1", now);
    EXPECT_FALSE(fresh.blocked("alice", "10.0.0.1", now));
}

}  // namespace
