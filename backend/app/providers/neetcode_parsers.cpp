/*
 * Reads loosely shaped JSON without trusting its types: helpers such as _text_member report a
 * missing or wrongly typed member as a null pointer or nullopt, and the callers turn that into a
 * skipped row, an unset field or no result. The two row readers work on arrays of a known row
 * shape. try_extract_submissions instead walks a whole body and offers each object to
 * _submission_from_map, which gets its time through _coerce_dt. _coerce_dt chooses a converter by
 * JSON type. Nothing is kept between calls except the two compiled patterns.
 */
#include "app/providers/neetcode_parsers.h"

#include <re2/re2.h>

#include <cmath>
#include <map>
#include <unordered_map>

#include "app/config.h"
#include "app/unicode_text.h"
#include "platform/json_text.h"

namespace drillwise::providers {

namespace {

using ojson = nlohmann::ordered_json;

// The counter a section header ends with, as in "Arrays & Hashing  3 / 9". Blanks and
// digits of any script count, as the site's text may carry them.
const RE2& _count_suffix() {
    // Compiled once, on first use. The blanks are optional in each place, and \z ties the match to
    // the end of the text, so a "1/2" in the middle of a header stays.
    static const RE2 re(
        "[\\t\\n\\x0b\\f\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
        "\\x{205f}\\x{3000}]*\\p{Nd}+"
        "[\\t\\n\\x0b\\f\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
        "\\x{205f}\\x{3000}]*/"
        "[\\t\\n\\x0b\\f\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
        "\\x{205f}\\x{3000}]*\\p{Nd}+"
        "[\\t\\n\\x0b\\f\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
        "\\x{205f}\\x{3000}]*\\z");
    return re;
}

// Month/day/four-digit year as the Submissions tab shows a date.
const RE2& _tab_date() {
    // Has no anchors of its own, so it must be used with FullMatch. The digit limits keep each
    // group small enough for an int.
    static const RE2 re("([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})");
    return re;
}

// Instants the system can represent and write: years 1 to 9999 in UTC.
constexpr int64_t MIN_UTC_US = -62135596800LL * US_PER_SECOND;        // 0001-01-01T00:00:00
constexpr int64_t MAX_UTC_US = 253402300800LL * US_PER_SECOND - 1;     // 9999-12-31T23:59:59.999999

std::optional<DateTime> _from_epoch_seconds(double seconds) {
    // NaN compares false with both bounds below, so without this test it would reach the integer
    // cast.
    if (!std::isfinite(seconds)) return std::nullopt;
    // Rounds to whole microseconds: 1700000000.25 becomes 1700000000250000.
    double us = std::nearbyint(seconds * 1e6);
    if (us < static_cast<double>(MIN_UTC_US) || us > static_cast<double>(MAX_UTC_US)) return std::nullopt;
    return DateTime::from_utc_us(static_cast<int64_t>(us));
}

std::optional<DateTime> _from_epoch_seconds(int64_t seconds) {
    // Compares in seconds before multiplying, so a huge input cannot overflow. The last second
    // accepted is 253402300799.
    if (seconds < MIN_UTC_US / US_PER_SECOND || seconds > MAX_UTC_US / US_PER_SECOND) return std::nullopt;
    return DateTime::from_utc_us(seconds * US_PER_SECOND);
}

bool _is_number(const ojson& v) { return v.is_number_integer() || v.is_number_unsigned() || v.is_number_float(); }

std::optional<DateTime> _number_to_dt(const ojson& v) {
    // The unsigned test has to come first, because is_number_integer() is true for unsigned values
    // as well.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u <= 1'000'000'000ULL) return std::nullopt;
        // Size alone tells the unit: 1700000000 is taken as seconds and 1700000000000 as
        // milliseconds, both the same moment in November 2023. Values from 253402300800 up to
        // 1000000000000 still count as seconds and are refused as past the year 9999.
        if (u > 1'000'000'000'000ULL) {
            // Dividing before the comparison keeps the later multiplication by 1000 within
            // int64_t.
            if (u / 1000 > static_cast<uint64_t>(MAX_UTC_US / US_PER_SECOND)) return std::nullopt;
            return DateTime::from_utc_us(static_cast<int64_t>(u) * 1000);  // milliseconds
        }
        return _from_epoch_seconds(static_cast<int64_t>(u));
    }
    if (v.is_number_integer()) {
        int64_t i = v.get<int64_t>();
        if (i <= 1'000'000'000LL) return std::nullopt;
        if (i > 1'000'000'000'000LL) {
            if (i / 1000 > MAX_UTC_US / US_PER_SECOND) return std::nullopt;
            return DateTime::from_utc_us(i * 1000);
        }
        return _from_epoch_seconds(i);
    }
    double d = v.get<double>();
    // Written as a negation so that NaN is refused too; infinity gets past here and is stopped by
    // the isfinite test in _from_epoch_seconds.
    if (!(d > 1e9)) return std::nullopt;
    if (d > 1e12) d /= 1000.0;
    return _from_epoch_seconds(d);
}

// Any number, as seconds since the epoch (a stored server timestamp).
std::optional<DateTime> _seconds_to_dt(const ojson& v) {
    // Unlike _number_to_dt, this has no lower limit and no milliseconds reading, since the member
    // name already gives the unit: 0 is 1970-01-01 and negative values are earlier dates.
    if (v.is_number_float()) return _from_epoch_seconds(v.get<double>());
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        // Tested while still unsigned, as a value above INT64_MAX would turn negative in the cast.
        if (u > static_cast<uint64_t>(MAX_UTC_US / US_PER_SECOND)) return std::nullopt;
        return _from_epoch_seconds(static_cast<int64_t>(u));
    }
    return _from_epoch_seconds(v.get<int64_t>());
}

std::optional<DateTime> _text_to_dt(const std::string& text) {
    std::string t;
    // Room for one "Z" growing into the six characters of "+00:00".
    t.reserve(text.size() + 8);
    for (char c : text) {
        if (c == 'Z')
            t += "+00:00";
        else
            t += c;
    }
    auto dt = parse_iso(t);
    if (!dt) return std::nullopt;
    int year = dt->date().year();
    if (year < 1 || year > 9999) return std::nullopt;
    // A time without an offset is taken as UTC, not as local time.
    if (!dt->has_offset()) dt->offset_s = 0;
    return dt;
}

// Falsy in the sense of a missing member: null, false, zero, empty text or container.
bool _is_falsy(const ojson* v) {
    if (!v || v->is_null()) return true;
    if (v->is_boolean()) return !v->get<bool>();
    if (v->is_number_integer()) return v->get<int64_t>() == 0;
    if (v->is_number_unsigned()) return v->get<uint64_t>() == 0;
    if (v->is_number_float()) return v->get<double>() == 0.0;
    if (v->is_string()) return v->get_ref<const std::string&>().empty();
    if (v->is_array() || v->is_object()) return v->empty();
    return false;
}

// The pointer refers into `map` and holds only while that value lives unchanged. A null pointer
// means the key is absent; a member that is JSON null gives a real pointer.
const ojson* _member(const ojson& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Empty text is returned as it is, so callers that need content test for it themselves.
std::optional<std::string> _text_member(const ojson& map, const char* key) {
    const ojson* v = _member(map, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// A list position as an integer; anything that is not a finite number counts as 0.
int64_t _position(const ojson& row) {
    const ojson* v = _member(row, "position");
    if (!v) return 0;
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        return u > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(u);
    }
    if (v->is_number_float()) {
        double d = v->get<double>();
        // 9.2e18 lies just under the int64_t limit, which keeps the cast below defined. The cast
        // drops the fraction: 3.9 gives 3.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
        return static_cast<int64_t>(d);
    }
    return 0;
}

// The text form of a record id, as the site's value prints.
std::string _id_text(const ojson& v) {
    // Text is used unquoted, so the id "42" and the number 42 give the same result.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
    if (v.is_number_float()) return json_text::format_real(v.get<double>());
    return json_text::dumps_spaced(v);
}

std::string _status_of(const ojson& v) {
    // Booleans occur because the status keys include "accepted" and "passed", which may hold a
    // plain true or false.
    if (v.is_boolean()) return v.get<bool>() ? "accepted" : "failed";
    if (v.is_string()) {
        std::string s = text::lower(v.get_ref<const std::string&>());
        // Text is compared without trimming, and wording outside these four counts as failed;
        // "unknown" is left for values that are neither text nor boolean.
        return (s == "accepted" || s == "ac" || s == "success" || s == "passed") ? "accepted" : "failed";
    }
    return "unknown";
}

// A submission read from one map, if it is submission-shaped.
std::optional<RemoteSubmission> _submission_from_map(const ojson& map) {
    std::unordered_map<std::string, const ojson*> lowered;
    for (auto it = map.begin(); it != map.end(); ++it) lowered[text::lower(it.key())] = &it.value();  // later wins
    // The order of the key table decides, not the order in the document. The first key present is
    // final even if its value turns out unusable: with both "problemId": 12 and "slug": "two-sum",
    // the number is chosen and the map is then rejected.
    auto first_present = [&](const auto& keys) -> const ojson* {
        for (const char* k : keys) {
            auto it = lowered.find(k);
            if (it != lowered.end()) return it->second;
        }
        return nullptr;
    };
    const ojson* problem = first_present(PROBLEM_KEYS);
    const ojson* time = first_present(TIME_KEYS);
    if (!problem || !time) return std::nullopt;
    if (!problem->is_string() || problem->get_ref<const std::string&>().empty()) return std::nullopt;
    auto when = _coerce_dt(*time);
    if (!when) return std::nullopt;

    RemoteSubmission sub;
    sub.problem_slug = problem->get<std::string>();
    sub.submitted_at = when;
    sub.status = "unknown";
    if (const ojson* status = first_present(STATUS_KEYS)) sub.status = _status_of(*status);
    // The id is optional: when it is missing, null or empty the submission is still returned, with
    // external_id left unset.
    auto id = lowered.find("id");
    if (id != lowered.end() && !id->second->is_null()) {
        std::string text = _id_text(*id->second);
        if (!text.empty()) sub.external_id = std::move(text);
    }
    return sub;
}

}  // namespace

std::optional<std::string> clean_category(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::string s;
    s.reserve(text->size());
    for (size_t i = 0; i < text->size(); ++i) {
        // U+00A0 is C2 A0 in UTF-8.
        if (static_cast<unsigned char>((*text)[i]) == 0xC2 && i + 1 < text->size() &&
            static_cast<unsigned char>((*text)[i + 1]) == 0xA0) {
            // Both bytes of the non-breaking space become one ordinary space, hence the extra step
            // of `i`.
            s += ' ';
            ++i;
        } else {
            s += (*text)[i];
        }
    }
    re2::StringPiece input(s), match;
    // `match` points into `s`, so the pointer difference is the offset where the counter starts;
    // `s` must not change between the match and this line. "Top 150 12/150" is cut before "
    // 12/150" and leaves "Top 150".
    if (_count_suffix().Match(input, 0, s.size(), RE2::UNANCHORED, &match, 1))
        s.erase(static_cast<size_t>(match.data() - s.data()));
    std::string trimmed = text::trim(s);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::vector<RemoteProblem> rows_to_problems(const ojson& rows, const std::string& list_key) {
    std::vector<RemoteProblem> out;
    if (!rows.is_array()) return out;
    for (const auto& row : rows) {
        if (!row.is_object()) continue;
        auto slug = _text_member(row, "slug");
        auto title = _text_member(row, "title");
        if (!slug || slug->empty() || !title) continue;
        std::string clean_title = text::trim(*title);
        if (clean_title.empty()) continue;

        RemoteProblem p;
        p.slug = *slug;
        p.title = std::move(clean_title);
        p.difficulty = _text_member(row, "difficulty");
        p.category = clean_category(_text_member(row, "category"));
        p.url = config::config().NEETCODE_ORIGIN + "/problems/" + *slug + "/question?list=" + list_key;
        p.lists = {list_key};
        p.list_positions.set(list_key, _position(row));
        const ojson* solved = _member(row, "solved");
        // Requires a real boolean, so a 1 or the text "true" leaves both the solved flag and its
        // source untouched.
        if (solved && solved->is_boolean()) {
            p.solved = solved->get<bool>();
            p.solved_source = SOURCE_NEETCODE_PRACTICE_PAGE;
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<RemoteSubmission> tab_rows_to_submissions(const ojson& rows, const std::string& slug) {
    std::vector<RemoteSubmission> out;
    if (!rows.is_array()) return out;
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const auto& row : rows) {
        if (!row.is_object()) continue;
        auto date_text = _text_member(row, "date");
        if (!date_text) continue;
        std::string shown = text::trim(*date_text);
        int month = 0, day = 0, year = 0;
        if (!RE2::FullMatch(shown, _tab_date(), &month, &day, &year)) continue;
        // The day has no upper limit here; the comparison after from_ymd covers that, as it
        // depends on the month.
        if (year < 1 || month < 1 || month > 12 || day < 1) continue;
        Date date = Date::from_ymd(year, month, day);
        if (date.month() != month || date.day() != day) continue;  // 2/30 and the like

        auto status_text = _text_member(row, "status");
        std::string status = (status_text && text::lower(text::trim(*status_text)) == "accepted") ? "accepted" : "failed";
        // Counted only after the row has passed the date checks, so skipped rows use up no number.
        // Two accepted rows showing 3/7/2024 for two-sum get ids ending in "2024-03-07:accepted:1"
        // and "2024-03-07:accepted:2".
        int n = ++seen[{shown, status}];

        RemoteSubmission sub;
        sub.problem_slug = slug;
        sub.external_id = "tab:" + slug + ":" + date.iso() + ":" + status + ":" + std::to_string(n);
        // The tab shows only the day, so local noon is stored.
        DateTime noon = DateTime::at_midnight(date, local_tz());
        noon.wall_us += 12 * 3600 * US_PER_SECOND;
        sub.submitted_at = noon;
        sub.status = status;
        auto language = _text_member(row, "language");
        if (language && !language->empty()) sub.language = language;
        sub.source = SOURCE_NEETCODE_SUBMISSION_HISTORY;
        out.push_back(std::move(sub));
    }
    return out;
}

std::optional<std::string> find_github_repo_url(const std::vector<CapturedPayload>& payloads) {
    // A payload is recognised by the shape of its body, not by its URL, so unrelated responses may
    // be mixed in.
    for (const auto& [url, body] : payloads) {
        if (!body.is_object()) continue;
        const ojson* data = _member(body, "data");
        if (!data || !data->is_object()) continue;
        const ojson* accounts = _member(*data, "accounts");
        if (!accounts || !accounts->is_array()) continue;
        for (const auto& account : *accounts) {
            if (!account.is_object()) continue;
            auto repo = _text_member(account, "repoUrl");
            if (!repo || repo->empty()) continue;
            const ojson* revoked = _member(account, "tokenRevoked");
            // Only a boolean true rules an account out; a missing or null tokenRevoked does not.
            if (revoked && revoked->is_boolean() && revoked->get<bool>()) continue;
            return repo;
        }
    }
    return std::nullopt;
}

std::optional<DateTime> _coerce_dt(const ojson& value) {
    if (_is_number(value)) return _number_to_dt(value);
    if (value.is_string()) return _text_to_dt(value.get_ref<const std::string&>());
    if (value.is_object()) {
        const ojson* seconds = _member(value, "_seconds");
        // A `_seconds` of 0 counts as missing, so {"_seconds": 0} alone gives nullopt instead of
        // 1970.
        if (_is_falsy(seconds)) seconds = _member(value, "seconds");
        if (seconds && _is_number(*seconds)) return _seconds_to_dt(*seconds);
    }
    return std::nullopt;
}

std::vector<RemoteSubmission> try_extract_submissions(const ojson& body) {
    std::vector<RemoteSubmission> out;
    // An explicit stack keeps deeply nested bodies from exhausting the call stack.
    std::vector<const ojson*> stack{&body};
    std::vector<const ojson*> children;
    while (!stack.empty()) {
        const ojson* node = stack.back();
        stack.pop_back();
        // A recognised object is still searched further, so submissions nested inside another one
        // are found as well.
        if (node->is_object()) {
            if (auto sub = _submission_from_map(*node)) out.push_back(std::move(*sub));
        } else if (!node->is_array()) {
            continue;
        }
        children.clear();
        for (auto it = node->begin(); it != node->end(); ++it) children.push_back(&*it);
        // Pushed in reverse because the stack returns the last entry first: for [A, B], B goes in
        // before A, and A with everything under it is visited before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

}  // namespace drillwise::providers
