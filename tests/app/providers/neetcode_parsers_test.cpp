/*
 * Checks the functions that turn page rows and captured JSON into problems, submissions, a
 * repository address and points in time. They work on plain values, without a browser or a
 * database. Input they cannot read is left out or gives an empty optional, so one odd record does
 * not lose the others. Just the Submissions tab test fixes the clock and zone, because the dates
 * there come without either a time or an offset.
 */
#include "app/providers/neetcode_parsers.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::providers;
using drillwise::testing::FixedClock;
using drillwise::testing::iso;
using ojson = nlohmann::ordered_json;

// One trailing "n / m" counter is cut off and the blanks around the rest are trimmed. "Graphs 1 /
// 2 / 3" loses only "2 / 3" and keeps its first slash. When nothing is left, as with "7 / 7", the
// result is absent and not an empty string.
TEST(CleanCategory, DropsTheCounterAndBlanks) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {"Two Pointers\u00a02 / 5", "Two Pointers"},
        {"Arrays & Hashing  3 / 9", "Arrays & Hashing"},
        {"7 / 7", std::nullopt},
        {"  Sliding Window  ", "Sliding Window"},
        {"Top 10 / Binary Search", "Top 10 / Binary Search"},  // not trailing
        {"Graphs 1 / 2 / 3", "Graphs 1 /"},                     // one counter only
        {"Heap\u3000\u0664 / \u0669", "Heap"},                  // blanks and digits of other scripts
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"\u00a0", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(clean_category(in), out) << in.value_or("<absent>");
}

// Of the nine rows, three survive. A row needs a slug and a title that is not blank; entries that
// are not objects are passed over without ending the loop.
TEST(RowsToProblems, ReadsRowsAndSkipsUnreadableOnes) {
    auto rows = ojson::parse(R"([
        {"slug": "two-sum", "title": " Two Sum ", "difficulty": "Easy", "category": "Arrays & Hashing 1 / 9",
         "solved": true, "position": 0},
        {"slug": "no-title", "title": "   ", "solved": true, "position": 1},
        {"slug": "", "title": "Empty slug", "position": 2},
        {"title": "Missing slug", "position": 3},
        {"slug": "valid-anagram", "title": "Valid Anagram", "difficulty": null, "category": null,
         "solved": null, "position": 4},
        {"slug": "group-anagrams", "title": "Group Anagrams", "solved": false},
        "not a row", 7, null
    ])");
    auto problems = rows_to_problems(rows, "neetcode150");
    // An ASSERT, because the checks below index into the vector and must not run on a shorter one.
    ASSERT_EQ(problems.size(), 3u);

    const auto& a = problems[0];
    EXPECT_EQ(a.slug, "two-sum");
    EXPECT_EQ(a.title, "Two Sum");
    EXPECT_EQ(a.difficulty, "Easy");
    EXPECT_EQ(a.category, "Arrays & Hashing");
    EXPECT_EQ(a.url, std::string(NEETCODE_ORIGIN) + "/problems/two-sum/question?list=neetcode150");
    EXPECT_EQ(a.lists, std::vector<std::string>{"neetcode150"});
    EXPECT_EQ(a.list_positions.get("neetcode150"), 0);
    EXPECT_TRUE(a.solved);
    EXPECT_EQ(a.solved_source, "neetcode_practice_page");
    // The practice page tells whether a problem is solved but not when, so both dates stay empty.
    EXPECT_FALSE(a.first_success_at || a.last_success_at);

    // An unreadable checkbox is "unknown", not "unsolved"; gaps in positions stay.
    EXPECT_FALSE(problems[1].solved);
    EXPECT_EQ(problems[1].solved_source, std::nullopt);
    EXPECT_EQ(problems[1].difficulty, std::nullopt);
    EXPECT_EQ(problems[1].list_positions.get("neetcode150"), 4);
    EXPECT_EQ(problems[2].solved_source, "neetcode_practice_page");
    // Two Sum is at 0 as well, so positions within a list need not be unique.
    EXPECT_EQ(problems[2].list_positions.get("neetcode150"), 0);  // no position given

    // Anything other than an array gives an empty result, not an exception.
    EXPECT_TRUE(rows_to_problems(ojson::object(), "blind75").empty());
}

// The tab gives no ids, so each one is built from the slug, the day, the outcome and a running
// number for rows alike in all three. The first and third rows are both accepted on 2026-03-07 and
// end in 1 and 2; the failed one that day has its own count and ends in 1. Four rows are dropped
// because their dates cannot be read: a word, an empty text, February 30 and a two-digit year.
TEST(TabRowsToSubmissions, DatesAreLocalNoonWithStableIds) {
    // The zone is fixed at five hours behind UTC, which is where the -05:00 in the expected noon
    // comes from.
    FixedClock clock(iso("2026-03-01T09:00:00+00:00"), -5 * 3600);
    auto rows = ojson::parse(R"J([
        {"status": "Accepted", "date": "3/7/2026", "language": "python"},
        {"status": "Wrong Answer", "date": "03/07/2026", "language": "python"},
        {"status": "Accepted ", "date": " 3/7/2026", "language": ""},
        {"status": "Accepted (late)", "date": "12/31/2025", "language": null},
        {"status": "Accepted", "date": "yesterday"},
        {"status": "Accepted", "date": ""},
        {"status": "Accepted", "date": "2/30/2026"},
        {"status": "Accepted", "date": "3/7/26"},
        {"date": "1/2/2026"}
    ])J");
    auto subs = tab_rows_to_submissions(rows, "two-sum");
    ASSERT_EQ(subs.size(), 5u);
    EXPECT_EQ(subs[0].external_id, "tab:two-sum:2026-03-07:accepted:1");
    EXPECT_EQ(subs[1].external_id, "tab:two-sum:2026-03-07:failed:1");
    EXPECT_EQ(subs[2].external_id, "tab:two-sum:2026-03-07:accepted:2");
    // Only the exact word "Accepted", after trimming, counts as success, so "Accepted (late)" is a
    // failure.
    EXPECT_EQ(subs[3].external_id, "tab:two-sum:2025-12-31:failed:1");
    EXPECT_EQ(subs[4].external_id, "tab:two-sum:2026-01-02:failed:1");  // no status text
    EXPECT_EQ(to_iso(*subs[0].submitted_at), "2026-03-07T12:00:00-05:00");
    EXPECT_EQ(subs[0].status, "accepted");
    EXPECT_EQ(subs[0].language, "python");
    // An empty language is stored as absent, the same as null.
    EXPECT_EQ(subs[2].language, std::nullopt);
    EXPECT_EQ(subs[3].status, "failed");
    EXPECT_EQ(subs[0].source, "neetcode_submission_history");
    EXPECT_EQ(subs[0].problem_slug, "two-sum");

    // The same tab read twice gives the same ids.
    auto again = tab_rows_to_submissions(rows, "two-sum");
    for (size_t i = 0; i < subs.size(); ++i) EXPECT_EQ(again[i].external_id, subs[i].external_id);
}

// Entries before the right one each fail in their own way: a list as the body, data that is no
// object, a revoked account, an empty address and a bare string. The search must step over them
// and go on.
TEST(FindGithubRepoUrl, SkipsRevokedAccountsAndOtherShapes) {
    std::vector<CapturedPayload> payloads = {
        {"https://neetcode.io/api/a", ojson::parse(R"([1, 2])")},
        {"https://neetcode.io/api/b", ojson::parse(R"({"data": "nope"})")},
        {"https://neetcode.io/api/c", ojson::parse(R"({"data": {"accounts": [
            {"repoUrl": "https://github.com/u/old", "tokenRevoked": true},
            {"repoUrl": ""},
            "junk",
            {"repoUrl": "https://github.com/u/neetcode-submissions", "tokenRevoked": false}]}})")},
    };
    EXPECT_EQ(find_github_repo_url(payloads), "https://github.com/u/neetcode-submissions");
    // Removes the one payload with a usable account, leaving only shapes that give nothing.
    payloads.pop_back();
    EXPECT_EQ(find_github_repo_url(payloads), std::nullopt);
}

// Numbers are taken as seconds or, above a bound, as milliseconds, and small ones are refused:
// 1000000000 is still too low. A text with an offset keeps it, one without is read as UTC, and a
// date alone means midnight UTC. In an object, a zero in "_seconds" falls through to "seconds",
// and the value there must be a number. The last rows are far out of range and have to be refused
// before they are converted to an integer.
TEST(CoerceDt, ReadsEveryTimestampShape) {
    const std::string instant = "2023-11-14T22:13:20+00:00";  // 1,700,000,000 seconds
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"1700000000", instant},
        {"1700000000000", instant},
        {"1700000000.5", "2023-11-14T22:13:20.500000+00:00"},
        {"1000000000", std::nullopt},
        {"1000000000000", std::nullopt},  // not above the millisecond bound: seconds, past year 9999
        {"12", std::nullopt},
        {"true", std::nullopt},
        {"\"2023-11-14T22:13:20Z\"", instant},
        {"\"2023-11-14T22:13:20+02:00\"", "2023-11-14T22:13:20+02:00"},
        {"\"2023-11-14\"", "2023-11-14T00:00:00+00:00"},
        {"\"2023-11-14T22:13:20\"", instant},
        {"\"not a date\"", std::nullopt},
        {R"({"_seconds": 1700000000, "_nanoseconds": 5})", instant},
        {R"({"_seconds": 0, "seconds": 1700000000})", instant},
        {R"({"seconds": "1700000000"})", std::nullopt},
        {"[1700000000]", std::nullopt},
        {"null", std::nullopt},
        {"1e300", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {R"({"seconds": -1e20})", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        // Compared as text so that the offset counts too; two equal instants with different
        // offsets would not match.
        auto got = _coerce_dt(ojson::parse(json));
        EXPECT_EQ(got ? std::optional<std::string>(to_iso(*got)) : std::nullopt, expected) << json;
    }
}

// A record counts when it has a slug and a time that can be read, wherever it sits in the body. Of
// the seven candidates here, including the one inside "attempts", four qualify; the others lack a
// time, have an empty slug or give "soon" as the time.
TEST(TryExtractSubmissions, FindsSubmissionShapedRecordsAnywhere) {
    auto body = ojson::parse(R"({"data": [
        {"problemSlug": "two-sum", "createdAt": 1700000000000, "status": "AC", "id": 42},
        {"problemSlug": "3sum", "createdAt": 1700000000000, "status": "Wrong Answer", "ID": "abc",
         "attempts": [{"slug": "nested", "timestamp": "2023-11-14T22:13:20Z", "passed": true}]},
        {"problemSlug": "no-time"},
        {"problemSlug": "", "createdAt": 1700000000000},
        {"problemSlug": "bad-time", "createdAt": "soon"},
        {"problemSlug": "odd-status", "createdAt": 1700000000000, "status": 10, "id": null}
    ]})");
    auto subs = try_extract_submissions(body);
    ASSERT_EQ(subs.size(), 4u);
    EXPECT_EQ(subs[0].problem_slug, "two-sum");
    EXPECT_EQ(subs[0].status, "accepted");
    // The numeric id 42 becomes text, and the next record's "ID" is found in spite of its case.
    EXPECT_EQ(subs[0].external_id, "42");
    EXPECT_EQ(subs[0].source, "neetcode");
    EXPECT_EQ(to_iso(*subs[0].submitted_at), "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(subs[1].problem_slug, "3sum");
    EXPECT_EQ(subs[1].status, "failed");
    EXPECT_EQ(subs[1].external_id, "abc");
    EXPECT_EQ(subs[2].problem_slug, "nested");  // found after its parent, depth first
    // This record has no status, so "passed": true decides the outcome.
    EXPECT_EQ(subs[2].status, "accepted");
    EXPECT_EQ(subs[2].external_id, std::nullopt);
    // A status that is not text, here the number 10, gives "unknown" and does not count as a
    // failure.
    EXPECT_EQ(subs[3].status, "unknown");
    EXPECT_EQ(subs[3].external_id, std::nullopt);

    // problemId comes before problemSlug, and a numeric one is no slug.
    auto numeric = ojson::parse(R"([{"problemId": 7, "problemSlug": "two-sum", "createdAt": 1700000000000}])");
    // The key that comes first decides, even when its value is unusable: there is no falling back
    // to "two-sum".
    EXPECT_TRUE(try_extract_submissions(numeric).empty());
    // Of two keys that differ only in case, the later one counts.
    auto cased = ojson::parse(R"([{"Slug": "first", "slug": "second", "date": "2023-11-14"}])");
    ASSERT_EQ(try_extract_submissions(cased).size(), 1u);
    EXPECT_EQ(try_extract_submissions(cased)[0].problem_slug, "second");
}

// With 100,000 arrays inside each other, a walk that called itself once per level could run out of
// stack. Changes to the search must keep its stack use independent of the depth of the body.
TEST(TryExtractSubmissions, SurvivesDeepNesting) {
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    auto body = ojson::parse(deep);
    EXPECT_TRUE(try_extract_submissions(body).empty());
}
