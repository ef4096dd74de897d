/*
 * Checks reading whole numbers from settings text and rounding halves to even, each with a table
 * of inputs and results.
 */
#include "app/numbers.h"

#include <gtest/gtest.h>

using namespace drillwise;

// Blanks around the number and one sign are fine, but the whole text must be used up, so "3 4" and
// "4.0" give nothing. One past INT64_MAX gives nothing instead of wrapping round.
TEST(Numbers, ParseIntTakesWhatAWholeNumberSettingMayHold) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"4", 4}, {" 12 ", 12}, {"\t-3\n", -3}, {"+7", 7}, {"007", 7}, {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"", std::nullopt}, {"  ", std::nullopt}, {"4.0", std::nullopt},
        {"1e3", std::nullopt}, {"0x10", std::nullopt}, {"- 3", std::nullopt}, {"3 4", std::nullopt},
        {"+", std::nullopt}, {"9223372036854775808", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_int(text), want) << "'" << text << "'";
    EXPECT_EQ(parse_int_or("x", 8), 8);
}

TEST(Numbers, RoundsHalvesToEven) {
    const std::pair<double, double> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2},
                                               {2.4999, 2}, {2.5001, 3}, {7.0, 7}};
    for (auto [x, want] : cases) EXPECT_EQ(round_half_even(x), want) << x;
    // 0.125 and 0.375 are exact in binary, so these are true halves: 12.5 hundredths go to 12, and
    // 37.5 go to 38.
    EXPECT_DOUBLE_EQ(round_half_even(0.125, 2), 0.12);
    EXPECT_DOUBLE_EQ(round_half_even(0.375, 2), 0.38);
    EXPECT_DOUBLE_EQ(round_half_even(2.675, 2), 2.67);  // 2.675 is just below the half as a double
}
