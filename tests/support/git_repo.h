// Local git repositories for tests of the GitHub history reader: commits with chosen
// author dates and messages, in a throw-away folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace drillwise::testing {

class GitRepo {
  public:
    // A fresh repository with branch "main" at `dir` (created).
    explicit GitRepo(std::filesystem::path dir);
    const std::filesystem::path& path() const { return dir_; }
    // An empty commit with `message` and author date `author_date` (ISO 8601 with
    // offset); returns its full hash.
    std::string commit(const std::string& message, const std::string& author_date);
    // A commit adding `files` (paths relative to the repository, each with some content).
    std::string commit_files(const std::string& message, const std::string& author_date,
                             const std::vector<std::string>& files);
    // Runs git in the repository; aborts the test binary when it fails.
    std::string git(const std::vector<std::string>& args);

  private:
    std::filesystem::path dir_;
};

}  // namespace drillwise::testing
