/*
 * Builds test repositories by running the git command line. Each operation goes through _run,
 * which points git at the repository's folder, takes its environment from _options and aborts the
 * process on a non-zero exit, so callers only see output of commands that succeeded. The folder
 * must exist before the first run, because "git -C" changes into it.
 */
#include "support/git_repo.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/child_process.h"

namespace drillwise::testing {

namespace fs = std::filesystem;

namespace {

platform::ProcessOptions _options(const std::string& date = "") {
    platform::ProcessOptions options;
    // A fixed identity and no system or global config keep the machine's own git settings, such as
    // commit signing, out of the tests.
    options.env = {{"GIT_AUTHOR_NAME", "Drillwise Test"},   {"GIT_AUTHOR_EMAIL", "test@example.invalid"},
                   {"GIT_COMMITTER_NAME", "Drillwise Test"}, {"GIT_COMMITTER_EMAIL", "test@example.invalid"},
                   {"GIT_CONFIG_NOSYSTEM", "1"},             {"GIT_CONFIG_GLOBAL", "/dev/null"}};
    if (!date.empty()) {
        options.env["GIT_AUTHOR_DATE"] = date;
        options.env["GIT_COMMITTER_DATE"] = date;
    }
    return options;
}

std::string _run(const fs::path& dir, const std::vector<std::string>& args, const std::string& date = "") {
    std::vector<std::string> argv{"git", "-C", dir.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = platform::run_process(argv, _options(date));
    if (r.exit_code != 0) {
        std::fprintf(stderr, "git failed: %s\n", r.stderr_text.c_str());
        std::abort();
    }
    return r.stdout_text;
}

// rev-parse ends its output with a newline, which would spoil comparisons of the hash.
std::string _trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

GitRepo::GitRepo(fs::path dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    _run(dir_, {"init", "--quiet", "--initial-branch=main"});
}

std::string GitRepo::commit(const std::string& message, const std::string& author_date) {
    // Without --allow-empty git refuses a commit that changes nothing.
    _run(dir_, {"commit", "--quiet", "--allow-empty", "-m", message}, author_date);
    return _trimmed(_run(dir_, {"rev-parse", "HEAD"}));
}

std::string GitRepo::commit_files(const std::string& message, const std::string& author_date,
                                  const std::vector<std::string>& files) {
    for (const auto& f : files) {
        fs::path p = dir_ / f;
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before git add. The content is the same each time: committing only paths already
        // committed this way stages nothing, and the commit then fails and aborts.
        std::ofstream(p) << "class Solution: pass\n";
        _run(dir_, {"add", "--", f});
    }
    _run(dir_, {"commit", "--quiet", "-m", message}, author_date);
    return _trimmed(_run(dir_, {"rev-parse", "HEAD"}));
}

std::string GitRepo::git(const std::vector<std::string>& args) { return _run(dir_, args); }

}  // namespace drillwise::testing
