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
    struct Case {
        const char* json;
        std::optional<double> position;
    } cases[] = {
        {R"({"blind75": 4, "neetcode150": 12})", 12.0},
        {R"({"blind75":4,"neetcode150":12,"neetcode250":12})", 12.0},
        {R"({"a": "neetcode150", "neetcode150": 3})", 3.0},  // a string value takes the full parser
        {R"({"neetcode150": "12"})", std::nullopt},
        {R"({"blind75": 4})", std::nullopt},
        {"not json neetcode150", std::nullopt},
        {R"( { "neetcode150" : 2.5e1 } )", 25.0},
        {R"({"neetcode150": 1, "neetcode150": 9})", 9.0},   // the last of a repeated key
        {R"({"neetcode150": 012})", std::nullopt},           // not JSON
        {R"({"neetcode150": 12} x)", std::nullopt},
        {R"({"neetcode150": -0.5})", -0.5},
        {R"({"neetcode1500": 4})", std::nullopt},
        {R"({"neetcode\u0031\u0035\u0030": 7})", std::nullopt},  // a key written with escapes is not looked for
        {"{\"neetcode150\": 5, \"caf\xc3\xa9\": 1}", 5.0},      // non-ASCII keys take the full parser
    };
    for (const auto& c : cases) EXPECT_EQ(list_position(c.json, "neetcode150"), c.position) << c.json;
}

}  // namespace
}  // namespace drillwise::scheduler
