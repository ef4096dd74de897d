// Reading a text column without a copy.
#include <gtest/gtest.h>

#include "platform/sqlite.h"

namespace drillwise::db {
namespace {

// NULL and numbers give nullopt, while the empty string gives a view of length zero, so a caller
// can tell '' from NULL.
TEST(StatementColumnText, ViewsTextAndNothingElse) {
    Connection conn(":memory:");
    auto st = conn.prepare("SELECT 'abc', NULL, 42, 1.5, ''");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column_text(0), std::optional<std::string_view>("abc"));
    EXPECT_EQ(st.column_text(1), std::nullopt);
    EXPECT_EQ(st.column_text(2), std::nullopt);
    EXPECT_EQ(st.column_text(3), std::nullopt);
    EXPECT_EQ(st.column_text(4), std::optional<std::string_view>(""));
    // Read after column_text(2) on purpose: SQLite's own text accessor can convert a number in
    // place.
    EXPECT_EQ(st.column(2).as_int(), 42) << "reading as text leaves a number a number";
}

}  // namespace
}  // namespace drillwise::db
