/*
 * Feeds fixed git log text, file path lists and API-shaped JSON to the commit parsers, then checks
 * which entries become submission records and with what slug, id and date. Submission commits are
 * recognised by their subject, while bulk exports take their slugs from file paths and carry no
 * date. Nothing here needs a repository or a network, so each test is a call and a comparison.
 */
#include "app/services/github_commit_parsers.h"

#include <gtest/gtest.h>

using namespace drillwise;
using namespace drillwise::services;
using ojson = nlohmann::ordered_json;

TEST(GithubSubjects, RecogniseSubmissionAndBulkCommits) {
    // The second value is the expected slug, and an empty one means the subject must not match.
    // Case, extra spaces and surrounding text are tolerated, but the colon and a digit after
    // "submission-" are required.
    const std::vector<std::pair<std::string, std::string>> slugs = {
        {"Add: two-sum - submission-3", "two-sum"},
        {"add:  two-sum  -  submission-12 (late)", "two-sum"},
        {"Merge: ADD: 3sum - Submission-1", "3sum"},
        {"Add two-sum", ""},
        {"Add: two-sum - submission-", ""},
        {"Bulk sync: 42 submissions", ""},
    };
    for (const auto& [subject, slug] : slugs) EXPECT_EQ(submission_subject_slug(subject), slug) << subject;
    EXPECT_TRUE(is_bulk_subject("Bulk sync: 42 submissions"));
    EXPECT_TRUE(is_bulk_subject("chore: bulk SYNC: 1 submission"));
    // A bulk subject needs a number before the word "submissions".
    EXPECT_FALSE(is_bulk_subject("Bulk sync: many submissions"));
}

TEST(ParseGitLog, KeepsAuthorOffsetsAndSkipsOtherLines) {
    // Fields are hash, date and subject, split at the first two bars only. Of the five non-empty
    // lines two survive: the third has an unreadable date, the fourth another kind of subject, and
    // the fifth too few fields.
    const std::string log =
        "0123456789abcdef0123456789abcdef01234567|2026-01-10T10:00:00+05:30|Add: two-sum - submission-1\n"
        "1111111111111111111111111111111111111111|2026-01-11T23:30:00-08:00|Add: a|b - submission-2 | extra\n"
        "2222222222222222222222222222222222222222|not a date|Add: 3sum - submission-1\n"
        "3333333333333333333333333333333333333333|2026-01-12T10:00:00+00:00|Update README\n"
        "only|two\n"
        "\n";
    auto subs = parse_git_log(log);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].problem_slug, "two-sum");
    // The id keeps the first 12 characters of the 40-character hash.
    EXPECT_EQ(subs[0].external_id, "gh:0123456789ab");
    // The offset is kept as written; converting to UTC would give 04:30 and lose the author's
    // local time.
    EXPECT_EQ(to_iso(*subs[0].submitted_at), "2026-01-10T10:00:00+05:30");
    EXPECT_EQ(subs[0].status, "accepted");
    EXPECT_EQ(subs[0].source, "neetcode_github_repo");
    EXPECT_EQ(subs[0].language, std::nullopt);
    EXPECT_EQ(subs[1].problem_slug, "a|b");  // the subject keeps its own bars
    EXPECT_EQ(to_iso(*subs[1].submitted_at), "2026-01-11T23:30:00-08:00");
}

TEST(ParseBulkPaths, OneUndatedRecordPerSlug) {
    // Only folder/slug/submission-N.ext counts, once trimmed. The two two-sum files collapse into
    // one record, and the rest fail on depth, file name or missing extension, except
    // submission-0.cpp.
    auto subs = parse_bulk_paths("abcdef0123456789", {
                                                         "Arrays & Hashing/two-sum/submission-1.txt",
                                                         " Arrays & Hashing/two-sum/submission-2.py ",
                                                         "README.md",
                                                         "a/b/c/submission-1.py",
                                                         "Graphs/islands/solution.py",
                                                         "Graphs/islands/submission-1",
                                                         "Heap/kth-largest/submission-0.cpp",
                                                     });
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].problem_slug, "two-sum");
    // One bulk commit yields several records, so the slug is appended to keep their ids apart.
    EXPECT_EQ(subs[0].external_id, "gh:abcdef012345:two-sum");
    EXPECT_EQ(subs[0].submitted_at, std::nullopt);
    EXPECT_EQ(subs[1].problem_slug, "kth-largest");
}

TEST(ParseApiCommits, ReadsSubmissionAndBulkCommits) {
    // Eight entries give four records: one from each of the first two, and two from the bulk
    // commit. The others lack a readable date, a hash, a commit object or a message, or are not
    // objects at all.
    auto commits = ojson::parse(R"([
        {"sha": "aaaaaaaaaaaaaaaa", "commit": {"message": "Add: two-sum - submission-1\n\nbody",
            "author": {"date": "2026-01-10T10:00:00Z"}, "committer": {"date": "2026-02-01T00:00:00Z"}}},
        {"sha": "bbbbbbbbbbbbbbbb", "commit": {"message": "Add: 3sum - submission-1",
            "committer": {"date": "2026-01-11T10:00:00+01:00"}}},
        {"sha": "cccccccccccccccc", "commit": {"message": "Bulk sync: 2 submissions"},
            "files": [{"filename": "Arrays/two-sum/submission-1.py"}, "Arrays/valid-anagram/submission-1.py",
                      {"status": "added"}, 5]},
        {"sha": "dddddddddddddddd", "commit": {"message": "Add: x - submission-1", "author": {"date": "soon"}}},
        {"commit": {"message": "Add: no-sha - submission-1", "author": {"date": "2026-01-10T10:00:00Z"}}},
        {"sha": "eeee", "commit": "not a map"},
        {"sha": "ffff", "commit": {"message": ""}},
        "junk"
    ])");
    auto subs = parse_api_commits(commits);
    ASSERT_EQ(subs.size(), 4u);
    EXPECT_EQ(subs[0].external_id, "gh:aaaaaaaaaaaa");
    // The author date wins over the committer's 2026-02-01, and Z is written back as +00:00.
    EXPECT_EQ(to_iso(*subs[0].submitted_at), "2026-01-10T10:00:00+00:00");
    EXPECT_EQ(subs[1].problem_slug, "3sum");
    // With no author given, the committer date is used instead.
    EXPECT_EQ(to_iso(*subs[1].submitted_at), "2026-01-11T10:00:00+01:00");
    // Files may be listed as objects with a filename or as bare strings; the entry without a
    // filename and the number 5 are skipped.
    EXPECT_EQ(subs[2].external_id, "gh:cccccccccccc:two-sum");
    EXPECT_EQ(subs[3].problem_slug, "valid-anagram");
    EXPECT_EQ(subs[3].submitted_at, std::nullopt);
    // Input that is not an array gives an empty result, not an exception.
    EXPECT_TRUE(parse_api_commits(ojson::object()).empty());
}
