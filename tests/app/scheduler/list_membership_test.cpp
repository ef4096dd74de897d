// Reading a problem's lists and positions, fast path and full parse alike.
#include "app/scheduler/list_membership.h"

#include <gtest/gtest.h>

namespace drillwise::scheduler {
namespace {

TEST(ListMembership, ListsTextIsReadAsAJsonArrayOfKeys) {
    struct Case {
        const char* json;
        bool in_neetcode150;
    } cases[] = {
        {R"(["blind75", "neetcode150"])", true},
        {R"( [ "neetcode150" ] )", true},
        {R"(["neetcode1500", "xneetcode150"])", false},
        {R"([])", false},
        {"", false},
        {R"(["neetcode150")", false},             // cut short
        {R"(["neetcode150"] trailing)", false},   // not JSON
        {R"({"neetcode150": 1})", false},         // an object is no list
        {R"(["a\"b", "neetcode150"])", true},     // escapes take the full parser
        {R"([1, null, "neetcode150"])", true},    // so do other element types
        {R"(["neetcode\u0031" , "x"])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(list_contains(c.json, "neetcode150"), c.in_neetcode150) << c.json;
}

TEST(ListMembership, PositionIsTheNumberUnderTheListKey) {
    EXPECT_EQ(list_position(R"({"blind75": 4, "neetcode150": 12})", "neetcode150"), 12.0);
    EXPECT_EQ(list_position(R"({"a": "neetcode150", "neetcode150": 3})", "neetcode150"), 3.0);
    EXPECT_EQ(list_position(R"({"neetcode150": "12"})", "neetcode150"), std::nullopt);
    EXPECT_EQ(list_position(R"({"blind75": 4})", "neetcode150"), std::nullopt);
    EXPECT_EQ(list_position("not json neetcode150", "neetcode150"), std::nullopt);
}

}  // namespace
}  // namespace drillwise::scheduler
