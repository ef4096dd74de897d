/*
 * Compares the JSON writer's spaced and canonical forms, and its way of writing reals, with exact
 * expected strings, so any change in blanks, key order, escapes or digits shows up.
 */
#include "platform/json_text.h"

#include <gtest/gtest.h>

using namespace drillwise::json_text;

TEST(JsonText, SpacedFormKeepsOrderAndEscapesNonAscii) {
    ordered_json v;
    v["zeta"] = 1;
    v["alpha"] = {"blind75", "neetcode150"};
    // The emoji lies above U+FFFF and so needs the surrogate pair d83d de00; 0x7f is ASCII yet
    // still escaped.
    v["name"] = "Café 😀\n\"q\"\x7f";
    v["none"] = nullptr;
    v["ok"] = true;
    v["nested"] = ordered_json::object({{"b", 2.0}, {"a", 0.1}});
    EXPECT_EQ(dumps_spaced(v),
              "{\"zeta\": 1, \"alpha\": [\"blind75\", \"neetcode150\"], "
              "\"name\": \"Caf\\u00e9 \\ud83d\\ude00\\n\\\"q\\\"\\u007f\", \"none\": null, \"ok\": true, "
              "\"nested\": {\"b\": 2.0, \"a\": 0.1}}");
    EXPECT_EQ(dumps_spaced(ordered_json::array()), "[]");
    EXPECT_EQ(dumps_spaced(ordered_json::object()), "{}");
}

TEST(JsonText, CanonicalFormSortsKeysWithoutBlanks) {
    ordered_json v;
    // Keys are ordered before they are escaped: é sorts after z, whereas its escape would begin
    // with a backslash and sort before a.
    v["b"] = ordered_json::object({{"z", 1}, {"é", 2}, {"a", nullptr}});
    v["a"] = ordered_json::array({3, "x"});
    EXPECT_EQ(dumps_canonical(v), "{\"a\":[3,\"x\"],\"b\":{\"a\":null,\"z\":1,\"\\u00e9\":2}}");
}

TEST(JsonText, RealsInShortestRoundTripForm) {
    // The cases sit on both sides of the switch to exponents: 0.0001 is written out but 0.00001
    // becomes 1e-05, with two exponent digits.
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"}, {2.0, "2.0"}, {-3.0, "-3.0"}, {0.0, "0.0"}, {1e16, "1e+16"},
        {1234567890123456.0, "1234567890123456.0"}, {0.0001, "0.0001"}, {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"}, {2.3065, "2.3065"}, {1.0 / 3, "0.3333333333333333"}, {123.456, "123.456"},
        {1e22, "1e+22"}, {5e-324, "5e-324"},
    };
    for (auto [x, want] : cases) EXPECT_EQ(format_real(x), want);
}
