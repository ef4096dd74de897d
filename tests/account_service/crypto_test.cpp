// The secrets: password hashes, user codes as typed, and the nesting guard on JSON.
#include <gtest/gtest.h>

#include "account_service/api_json.h"
#include "account_service/crypto.h"
#include "account_service/storage.h"

using namespace drillwise::account_service;

TEST(Crypto, PasswordsVerifyOnlyAgainstTheirOwnHash) {
    init_crypto();
    std::string hash = hash_password("correct horse");
    // rfind from position 0 tests whether the text starts with the prefix.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
    EXPECT_NE(hash, hash_password("correct horse")) << "salted";
    EXPECT_TRUE(verify_password("correct horse", hash));
    EXPECT_FALSE(verify_password("correct horsf", hash));
    EXPECT_FALSE(verify_password("", ""));
    // A stored value that is not a hash at all makes the check fail like a wrong password.
    EXPECT_FALSE(verify_password("x", "plain text"));
    EXPECT_NE(random_token(), random_token());
    EXPECT_EQ(random_token().size(), 43u);
}

TEST(Crypto, UserCodesAreReadAsPeopleTypeThem) {
    init_crypto();
    std::string code = new_user_code();
    EXPECT_EQ(normalize_user_code(format_user_code(code)), code);
    // An empty `stored` means the code is refused: one letter short, one too many, vowels as in
    // ABCD-EFGH, or a digit.
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {{"BCDF-GHJK", "BCDFGHJK"}, {"bcdf ghjk", "BCDFGHJK"}, {" bcdfghjk ", "BCDFGHJK"},
                 {"BCDF-GHJ", ""},          {"BCDF-GHJKL", ""},        {"ABCD-EFGH", ""},
                 {"BCDF-GHJ1", ""},         {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(normalize_user_code(c.typed), c.stored) << c.typed;
}

TEST(Crypto, NestingDepthSkipsStringsAndPagesTakeAtLeastOneEvent) {
    // The outer object, the array and the inner object make 3; the brackets in the string do not
    // count. In the next line the escaped quote does not end the string, so its bracket is still
    // text.
    EXPECT_EQ(json_nesting_depth(R"({"a": [1, {"b": "[[[{{{"}]})"), 3);
    EXPECT_EQ(json_nesting_depth(R"("\"[")"), 0);
    EXPECT_EQ(events_that_fit({}, 100), 0u);
    // An event larger than the limit is still let through alone, or paging could never get past
    // it. Below, two events of 40 fit into 100 and a third would not.
    EXPECT_EQ(events_that_fit({{1, 500}}, 100), 1u);
    EXPECT_EQ(events_that_fit({{1, 40}, {2, 40}, {3, 40}}, 100), 2u);
}
