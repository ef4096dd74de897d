/*
 * Keeps a local clone of the sync repository current by running git as a child process, and reads
 * submissions from its history. fetch_submissions calls _read and turns failures into a note,
 * except a requested stop, which becomes SyncCancelled. _read checks the clone's origin, fetches
 * or clones, then goes through one log output twice: for dated submissions, and for bulk-export
 * commits, which each need a further git show.
 */
#include "app/services/github_submissions.h"

#include <stdexcept>

#include "app/config.h"
#include "app/services/github_commit_parsers.h"
#include "app/unicode_text.h"
#include "platform/child_process.h"

namespace drillwise::services {

namespace fs = std::filesystem;

namespace {

// A git command that exited non-zero; carries git's error output.
struct GitFailed : std::runtime_error {
    std::string stderr_text;
    explicit GitFailed(std::string err) : std::runtime_error("git failed"), stderr_text(std::move(err)) {}
};

std::string _git(const std::vector<std::string>& args, std::chrono::seconds limit,
                 const providers::StopCheck& stop = {}) {
    std::vector<std::string> argv{"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ProcessOptions options;
    options.time_limit = limit;
    options.stop = stop;
    // No prompt for credentials: a private or missing repository fails at once.
    options.env = {{"GIT_TERMINAL_PROMPT", "0"}};
    auto result = platform::run_process(argv, options);
    // Git's error output travels in stderr_text, apart from what(), so that fetch_submissions can
    // quote it in the note.
    if (result.exit_code != 0) throw GitFailed(result.stderr_text);
    return result.stdout_text;
}

// The origin URL of the clone in `dir`, or "" when it has none.
std::string _origin_url(const fs::path& dir) {
    try {
        // git config exits non-zero when the key is missing, which arrives here as GitFailed. The
        // trim removes the newline git prints, which would otherwise make the URL comparison in
        // _read fail.
        return text::trim(_git({"-C", dir.string(), "config", "--get", "remote.origin.url"}, GIT_LOG_TIME_LIMIT));
    } catch (const GitFailed&) {
        return "";
    }
}

// Trimmed first so that a final newline does not leave an empty last line. "Cloning...\nfatal: not
// found\n" gives "fatal: not found".
std::string _failure_detail(const std::string& stderr_text) {
    std::string trimmed = text::trim(stderr_text);
    if (trimmed.empty()) return "unknown git error";
    auto nl = trimmed.rfind('\n');
    std::string last = nl == std::string::npos ? trimmed : trimmed.substr(nl + 1);
    return text::prefix(text::trim(last), 160);
}

std::vector<std::string> _lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    // The "<=" lets the empty piece after a final newline through: "a\n" gives "a" and "", and
    // empty text gives one "". Callers tolerate this, as an empty line has no "|" and matches no
    // path form.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

GitHubHistory _read(const std::string& url, const fs::path& dir, const providers::StopCheck& stop) {
    // symlink_status does not follow links, so a .git that is a dangling link still counts as
    // present. A clone without an origin reads as "" and is replaced as well when `url` is not
    // empty.
    if (fs::exists(fs::symlink_status(dir / ".git")) && _origin_url(dir) != url) {
        // Another repository (the setting changed, or another account's): start afresh
        // so its branches do not stay in `log --all`.
        fs::remove_all(dir);
    }
    // Asked again because the removal above may just have taken the clone away.
    if (fs::exists(fs::symlink_status(dir / ".git"))) {
        // A fetch moves only the remote-tracking branches, and that is enough: the log below uses
        // --all, so nothing has to be merged or checked out.
        _git({"-C", dir.string(), "fetch", "--quiet", "origin"}, GIT_FETCH_TIME_LIMIT, stop);
    } else {
        if (dir.has_parent_path()) fs::create_directories(dir.parent_path());
        try {
            _git({"clone", "--quiet", "--filter=blob:none", "--", url, dir.string()}, GIT_CLONE_TIME_LIMIT, stop);
        } catch (const platform::ProcessStopped&) {
            std::error_code ec;
            // The error_code form does not throw on a failed removal, so the stop itself is what
            // reaches the caller.
            fs::remove_all(dir, ec);  // half a clone would pass for the repository next time
            throw;
        }
    }
    // The field order and the "|" separators are what parse_git_log and the loop below split on.
    const std::string log = _git({"-C", dir.string(), "log", "--all", "--pretty=%H|%aI|%s"}, GIT_LOG_TIME_LIMIT, stop);

    GitHubHistory history;
    history.submissions = parse_git_log(log);
    history.notes.push_back("GitHub sync repo: " + std::to_string(history.submissions.size()) +
                            " accepted submissions in commit history.");
    for (const auto& line : _lines(log)) {
        size_t bar1 = line.find('|');
        if (bar1 == std::string::npos) continue;
        size_t bar2 = line.find('|', bar1 + 1);
        if (bar2 == std::string::npos) continue;
        if (!is_bulk_subject(std::string_view(line).substr(bar2 + 1))) continue;
        const std::string hash = line.substr(0, bar1);
        if (hash.empty() || hash[0] == '-') continue;  // git writes hex hashes; anything else is no revision
        // The empty format suppresses the commit header, leaving just the paths.
        auto files = _lines(
            _git({"-C", dir.string(), "show", "--name-only", "--pretty=format:", hash}, GIT_SHOW_TIME_LIMIT, stop));
        auto bulk = parse_bulk_paths(hash, files);
        history.notes.push_back("GitHub bulk export: " + std::to_string(bulk.size()) +
                                " problems with pre-integration solutions (no per-solve dates).");
        for (auto& sub : bulk) history.submissions.push_back(std::move(sub));
    }
    return history;
}

}  // namespace

GitHubHistory fetch_submissions(const std::string& url, const std::optional<fs::path>& dir,
                                const providers::StopCheck& stop) {
    try {
        return _read(url, dir ? *dir : config::config().DATA_DIR / "github_repo", stop);
    } catch (const platform::ProcessStopped&) {
        throw providers::SyncCancelled();
    } catch (const GitFailed& e) {
        // Nothing read so far is kept: if a git show fails after the log was parsed, the result
        // still has no submissions. This handler must stand before the std::exception one, which
        // would catch GitFailed too and report only "git failed".
        return {{}, {"GitHub sync repo unavailable: " + _failure_detail(e.stderr_text)}};
    } catch (const std::exception& e) {
        return {{}, {"GitHub sync repo unavailable: " + std::string(e.what())}};
    }
}

}  // namespace drillwise::services
