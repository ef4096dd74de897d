/*
 * Turns commit subjects, from git log text or GitHub API JSON, into accepted submission records.
 * Both readers pass the subject through submission_subject_slug and build dated records with
 * _record; bulk-export commits go through parse_bulk_paths, which yields undated ones.
 * parse_api_commits handles both kinds itself, whereas parse_git_log drops bulk commits, so its
 * caller has to find them with is_bulk_subject and supply their paths. The only shared state is
 * the three compiled patterns.
 */
#include "app/services/github_commit_parsers.h"

#include <re2/re2.h>

#include <set>

#include "app/clock.h"
#include "app/unicode_text.h"

namespace drillwise::services {

namespace {

using ojson = nlohmann::ordered_json;

// Blanks and digits of any script, as a commit message may carry them. \S is everything
// that is not such a blank.
constexpr const char* SPACE =
    "\\t\\n\\x0b\\f\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
    "\\x{205f}\\x{3000}";

// RE2 reads \s, \S, \d and \w as ASCII only, so each is replaced by a class covering other
// scripts: "\d+" becomes "\p{Nd}+". Other escapes, such as "\.", are copied unchanged. A pattern
// must keep these four outside square brackets, because the replacements for \s, \S and \w bring
// brackets of their own.
std::string _unicode_classes(std::string_view pattern) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            char c = pattern[i + 1];
            if (c == 's') {
                out += std::string("[") + SPACE + "]";
                ++i;
                continue;
            }
            if (c == 'S') {
                out += std::string("[^") + SPACE + "]";
                ++i;
                continue;
            }
            if (c == 'd') {
                out += "\\p{Nd}";
                ++i;
                continue;
            }
            if (c == 'w') {
                out += "[\\p{L}\\p{N}_]";
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

// Compiled on the first call and kept; initialisation of a function-local static is thread-safe.
const RE2& _msg_re() {
    static const RE2 re("(?i)" + _unicode_classes(MSG_RE));
    return re;
}
const RE2& _bulk_re() {
    static const RE2 re("(?i)" + _unicode_classes(BULK_RE));
    return re;
}
// No "(?i)" here, unlike the two subject patterns: "submission-" in a path must be lower case.
const RE2& _file_re() {
    static const RE2 re(_unicode_classes(FILE_RE));
    return re;
}

providers::RemoteSubmission _record(std::string slug, std::string external_id, std::optional<DateTime> when) {
    providers::RemoteSubmission sub;
    sub.problem_slug = std::move(slug);
    sub.external_id = std::move(external_id);
    sub.submitted_at = when;
    sub.status = "accepted";
    sub.source = providers::SOURCE_NEETCODE_GITHUB_REPO;
    return sub;
}

// An ISO 8601 instant; a reading without an offset is taken as UTC.
std::optional<DateTime> _instant(std::string_view text) {
    auto dt = parse_iso(text);
    if (!dt) return std::nullopt;
    if (!dt->has_offset()) dt->offset_s = 0;
    return dt;
}

// Without a newline, find returns npos and substr then takes the whole text. The "\r" of a CRLF
// ending is dropped too.
std::string_view _first_line(std::string_view text) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The pointer leads into `map` and is valid only while that JSON value lives unchanged; a missing
// key gives null.
const ojson* _member(const ojson& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

}  // namespace

std::string submission_subject_slug(std::string_view subject) {
    std::string slug;
    // "Add: two-sum - submission-3" gives "two-sum". The slug group cannot span a blank, so "Add:
    // two sum - submission-3" does not match.
    if (!RE2::PartialMatch(re2::StringPiece(subject.data(), subject.size()), _msg_re(), &slug)) return "";
    return slug;
}

bool is_bulk_subject(std::string_view subject) {
    return RE2::PartialMatch(re2::StringPiece(subject.data(), subject.size()), _bulk_re());
}

// A line that cannot be read is dropped alone and the rest still count. Repeated submissions of
// one slug stay separate records, since each has its own commit and time.
std::vector<providers::RemoteSubmission> parse_git_log(std::string_view output) {
    std::vector<providers::RemoteSubmission> out;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t nl = output.find('\n', pos);
        std::string_view line = output.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? output.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        // Hash, date, subject: the subject itself may hold "|".
        size_t bar1 = line.find('|');
        if (bar1 == std::string_view::npos) continue;
        size_t bar2 = line.find('|', bar1 + 1);
        if (bar2 == std::string_view::npos) continue;
        std::string_view hash = line.substr(0, bar1);
        std::string_view date = line.substr(bar1 + 1, bar2 - bar1 - 1);
        std::string_view subject = line.substr(bar2 + 1);

        std::string slug = submission_subject_slug(subject);
        if (slug.empty()) continue;
        auto when = _instant(date);
        if (!when) continue;
        // The id comes from the hash alone, so reading the same commit again, here or through
        // parse_api_commits, gives the same id.
        out.push_back(_record(std::move(slug), "gh:" + text::prefix(hash, 12), when));
    }
    return out;
}

std::vector<providers::RemoteSubmission> parse_bulk_paths(std::string_view hash, const std::vector<std::string>& paths) {
    std::vector<providers::RemoteSubmission> out;
    std::set<std::string> seen;
    const std::string short_hash = text::prefix(hash, 12);
    for (const auto& raw : paths) {
        std::string path = text::trim(raw);
        std::string slug;
        // "arrays/two-sum/submission-0.py" gives "two-sum". A path with one folder more or fewer
        // fails, because no group can cross a "/".
        if (!RE2::FullMatch(path, _file_re(), &slug)) continue;
        // A problem with several submission files counts once; insert reports false for a slug
        // already seen.
        if (!seen.insert(slug).second) continue;
        // One commit yields many records here, so the slug is added to keep their ids apart.
        out.push_back(_record(slug, "gh:" + short_hash + ":" + slug, std::nullopt));
    }
    return out;
}

std::vector<providers::RemoteSubmission> parse_api_commits(const ojson& commits) {
    std::vector<providers::RemoteSubmission> out;
    if (!commits.is_array()) return out;
    for (const auto& item : commits) {
        if (!item.is_object()) continue;
        const ojson* sha = _member(item, "sha");
        const ojson* commit = _member(item, "commit");
        // The type is tested before get_ref, which throws when the value is not a string.
        if (!sha || !sha->is_string() || sha->get_ref<const std::string&>().empty()) continue;
        if (!commit || !commit->is_object()) continue;
        const std::string& hash = sha->get_ref<const std::string&>();

        const ojson* message = _member(*commit, "message");
        std::string_view subject;
        // With no readable message the subject stays empty, which matches neither pattern, so the
        // commit adds nothing.
        if (message && message->is_string()) subject = _first_line(message->get_ref<const std::string&>());

        std::string slug = submission_subject_slug(subject);
        if (!slug.empty()) {
            // The author's date; the committer's only when there is no author.
            const ojson* person = _member(*commit, "author");
            // A null or empty author counts as absent. An author that has other fields but no date
            // is not replaced by the committer; that commit is skipped below.
            if (!person || person->is_null() || (person->is_object() && person->empty()))
                person = _member(*commit, "committer");
            const ojson* date = person && person->is_object() ? _member(*person, "date") : nullptr;
            if (!date || !date->is_string()) continue;
            std::string text;
            // "2024-05-01T10:00:00Z" is handed on as "2024-05-01T10:00:00+00:00", so UTC is
            // spelled as a numeric offset.
            for (char c : date->get_ref<const std::string&>()) {
                if (c == 'Z')
                    text += "+00:00";
                else
                    text += c;
            }
            auto when = _instant(text);
            if (!when) continue;
            out.push_back(_record(std::move(slug), "gh:" + text::prefix(hash, 12), when));
        } else if (is_bulk_subject(subject)) {
            std::vector<std::string> paths;
            const ojson* files = _member(item, "files");
            if (files && files->is_array()) {
                for (const auto& f : *files) {
                    if (f.is_object()) {
                        const ojson* name = _member(f, "filename");
                        // A file entry without a name becomes "", which parse_bulk_paths then
                        // rejects as not matching.
                        paths.push_back(name && name->is_string() ? name->get<std::string>() : "");
                    } else if (f.is_string()) {
                        paths.push_back(f.get<std::string>());
                    }
                }
            }
            for (auto& sub : parse_bulk_paths(hash, paths)) out.push_back(std::move(sub));
        }
    }
    return out;
}

}  // namespace drillwise::services
