/*
 * Runs fetch_submissions against real git repositories built in a temporary data directory,
 * covering the clone, later fetches, a change of repository, failures and a stop request. By
 * default the clone lives in github_repo under that directory, so successive calls in one test
 * share it and their order matters. An unreachable repository comes back as a note in the result,
 * whereas a stop request is thrown as an exception.
 */
#include "app/services/github_submissions.h"

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::services;
using drillwise::testing::GitRepo;
using drillwise::testing::TempDataDir;

namespace {

// Flattens each record to id@date, so that a single vector comparison checks ids, dates and order
// together.
std::vector<std::string> _ids(const GitHubHistory& h) {
    std::vector<std::string> out;
    for (const auto& s : h.submissions)
        out.push_back(s.external_id.value_or("") + "@" + (s.submitted_at ? to_iso(*s.submitted_at) : "undated"));
    return out;
}

}  // namespace

TEST(FetchSubmissions, ClonesThenFetchesAndReadsEveryKindOfCommit) {
    TempDataDir data;
    GitRepo origin(data.path() / "origin");
    // Three submission files but only two slugs: two-sum must come out once, and README.md not at
    // all.
    std::string bulk =
        origin.commit_files("Bulk sync: 3 submissions", "2026-01-01T08:00:00+00:00",
                            {"Arrays & Hashing/two-sum/submission-1.py", "Arrays & Hashing/two-sum/submission-2.py",
                             "Graphs/islands/submission-1.py", "README.md"});
    std::string a = origin.commit("Add: two-sum - submission-3", "2026-01-10T10:00:00+05:30");
    std::string b = origin.commit("Add: 3sum - submission-1", "2026-01-11T23:30:00-08:00");
    origin.commit("Update README", "2026-01-12T00:00:00+00:00");
    // Commits on another branch count too.
    origin.git({"checkout", "--quiet", "-b", "side"});
    std::string c = origin.commit("Add: valid-anagram - submission-1", "2026-01-13T09:15:00+02:00");
    // Back on main, the valid-anagram commit is reachable only through the side branch, so reading
    // the checked-out branch alone would miss it.
    origin.git({"checkout", "--quiet", "main"});

    auto first = fetch_submissions(origin.path().string());
    EXPECT_TRUE(std::filesystem::exists(data.path() / "github_repo" / ".git"));
    // Submission commits first (log order, compared here as a set), then the bulk export.
    auto ids = _ids(first);
    std::vector<std::string> expected{
        "gh:" + a.substr(0, 12) + "@2026-01-10T10:00:00+05:30", "gh:" + b.substr(0, 12) + "@2026-01-11T23:30:00-08:00",
        "gh:" + c.substr(0, 12) + "@2026-01-13T09:15:00+02:00", "gh:" + bulk.substr(0, 12) + ":two-sum@undated",
        "gh:" + bulk.substr(0, 12) + ":islands@undated",
    };
    // Only the first three entries are sorted, on both sides. The bulk records keep their places,
    // so the comparison still fails if one came before a submission commit or if the two swapped.
    std::sort(ids.begin(), ids.begin() + 3);
    std::sort(expected.begin(), expected.begin() + 3);
    EXPECT_EQ(ids, expected);
    // The second count is of distinct problems, hence 2, although the bulk subject says 3.
    EXPECT_EQ(first.notes, (std::vector<std::string>{
                               "GitHub sync repo: 3 accepted submissions in commit history.",
                               "GitHub bulk export: 2 problems with pre-integration solutions (no per-solve dates).",
                           }));

    // A second read fetches into the same clone and sees the new commit.
    std::string d = origin.commit("Add: two-sum - submission-4", "2026-02-01T07:00:00+00:00");
    auto second = fetch_submissions(origin.path().string());
    // The five records from before plus the new one; the bulk records are not duplicated by
    // reading again.
    EXPECT_EQ(second.submissions.size(), 6u);
    // The newest commit leads the list, ahead of the older submissions and the undated bulk
    // records.
    EXPECT_EQ(second.submissions[0].external_id, "gh:" + d.substr(0, 12));
}

TEST(FetchSubmissions, ReplacesACloneOfAnotherRepository) {
    TempDataDir data;
    GitRepo first(data.path() / "first");
    first.commit("Add: two-sum - submission-1", "2026-01-10T10:00:00+00:00");
    GitRepo second(data.path() / "second");
    second.commit("Add: 3sum - submission-1", "2026-01-11T10:00:00+00:00");

    // Makes sure a clone of the first repository is in place, since the next call uses the same
    // directory with a different address.
    ASSERT_EQ(fetch_submissions(first.path().string()).submissions.size(), 1u);
    auto other = fetch_submissions(second.path().string());
    ASSERT_EQ(other.submissions.size(), 1u);
    EXPECT_EQ(other.submissions[0].problem_slug, "3sum");  // nothing of the first repository remains
}

TEST(FetchSubmissions, UnreachableRepositoryGivesOneNote) {
    TempDataDir data;
    // A path that does not exist, a string git could read as an option instead of an address, and
    // an https address on the local machine. All three must end in the same kind of note.
    for (const std::string& url : {(data.path() / "missing").string(), std::string("--upload-pack=touch pwned"),
                                   std::string("https://127.0.0.1:9/none.git")}) {
        auto h = fetch_submissions(url);
        EXPECT_TRUE(h.submissions.empty()) << url;
        ASSERT_EQ(h.notes.size(), 1u) << url;
        EXPECT_EQ(h.notes[0].rfind("GitHub sync repo unavailable: ", 0), 0u) << h.notes[0];
        // The reason after the prefix is limited to 160 bytes, however much git prints.
        EXPECT_LE(h.notes[0].size(), std::string("GitHub sync repo unavailable: ").size() + 160);
    }
    // The file would appear in the working directory if the option-like string had been carried
    // out as a command.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(FetchSubmissions, AStopRequestEndsGitAndLeavesNoHalfClone) {
    TempDataDir data;
    GitRepo origin(data.path() / "origin");
    origin.commit("Add: two-sum - submission-1", "2026-01-10T10:00:00+00:00");
    const auto clone = data.path() / "github_repo";
    // The callback asks for a stop from its first call. The exception lets a caller tell a
    // cancelled read from an unreachable repository, which returns normally.
    EXPECT_THROW(fetch_submissions(origin.path().string(), clone, [] { return true; }), providers::SyncCancelled);
    // A partial directory left behind could be mistaken for a usable clone by the next read.
    EXPECT_FALSE(std::filesystem::exists(clone));
    // The next read, not stopped, clones it whole.
    EXPECT_EQ(fetch_submissions(origin.path().string(), clone, [] { return false; }).submissions.size(), 1u);
}
