// Choosing the user's GitHub sync repository from GitHub's repository list.
#include "app/providers/github_repo.h"

#include <gtest/gtest.h>

using namespace drillwise::providers;
using nlohmann::ordered_json;

// Names are compared without regard to case, and a fork or an archived repository scores 0 even
// with the best name. A description can help only when there is a name: the last row mentions
// neetcode but scores 0.
TEST(GitHubRepoScore, ScoreTable) {
    struct Case {
        // Kept as JSON text, so a failing row can be printed as it stands.
        const char* repo;
        int score;
    } cases[] = {
        {R"({"name": "neetcode-submissions"})", 100},
        {R"({"name": "NeetCode-Submissions", "fork": true})", 0},
        {R"({"name": "neetcode-submissions", "archived": true})", 0},
        {R"({"name": "my-neetcode-sync"})", 90},
        {R"({"name": "neetcode-solutions"})", 80},
        {R"({"name": "leetcode-submissions"})", 70},
        {R"({"name": "LeetCode"})", 60},
        {R"({"name": "leetcode-notes"})", 0},
        {R"({"name": "algos", "description": "NeetCode submission sync"})", 50},
        {R"({"name": "algos", "description": null})", 0},
        {R"({"description": "neetcode"})", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(_github_repo_score(ordered_json::parse(c.repo)), c.score) << c.repo;
}

TEST(GitHubRepoScore, SelectionKeepsTheApiOrderAndTheWebHost) {
    // Given without a closing slash. A plain prefix comparison would therefore accept
    // github.com.evil.test, which the last loop rules out.
    const std::string web = "https://github.com";
    // Only a fork carries the best name: the plain "leetcode" repository wins.
    auto repos = ordered_json::parse(R"([
        {"name": "neetcode-submissions", "fork": true, "html_url": "https://github.com/u/neetcode-submissions"},
        {"name": "leetcode", "html_url": "https://github.com/u/leetcode"},
        {"name": "dotfiles", "html_url": "https://github.com/u/dotfiles"}])");
    EXPECT_EQ(_select_github_repo(repos, web), "https://github.com/u/leetcode");
    // Equal scores: the first listed (most recently updated) wins.
    repos = ordered_json::parse(R"([
        {"name": "neetcode-a", "html_url": "https://github.com/u/a"},
        {"name": "neetcode-b", "html_url": "https://github.com/u/b"}])");
    EXPECT_EQ(_select_github_repo(repos, web), "https://github.com/u/a");
    // Nothing scores, nothing listed, an address elsewhere: no repository.
    EXPECT_EQ(_select_github_repo(ordered_json::parse(R"([{"name": "x", "html_url": "https://github.com/u/x"}])"), web),
              std::nullopt);
    EXPECT_EQ(_select_github_repo(ordered_json::array(), web), std::nullopt);
    // GitHub answers an error with an object where a list is expected; that must give no
    // repository and not an exception.
    EXPECT_EQ(_select_github_repo(ordered_json::parse(R"({"message": "rate limited"})"), web), std::nullopt);
    // The name stays the same and only the address changes: wrong scheme, a longer host that
    // begins alike, another host, and a local file.
    for (const char* url : {"http://github.com/u/neetcode", "https://github.com.evil.test/u/neetcode",
                            "https://example.com/u/neetcode", "file:///etc/neetcode"})
        EXPECT_EQ(_select_github_repo(ordered_json::array({{{"name", "neetcode"}, {"html_url", url}}}), web),
                  std::nullopt)
            << url;
}
