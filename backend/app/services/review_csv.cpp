/*
 * Turns stored reviews into CSV text and reads such text back. Export walks one joined query in
 * slug order and passes each value through _csv_field. Both import entry points rest on _plan,
 * which parses with _parse_csv, judges each row and sorts it into added, existing or error. The
 * preview returns that verdict, while the import runs _plan again inside the write transaction and
 * then inserts the rows it kept. A review is identified by slug plus UTC instant, whether it comes
 * from the database or the file. The cloud hook runs after the transaction has ended, and only
 * when rows were written.
 */
#include "app/services/review_csv.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/clock.h"
#include "app/config.h"
#include "app/db.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/services/cloud_exchange.h"
#include "app/services/review_changes.h"
#include "app/services/reviews.h"
#include "app/unicode_text.h"

namespace drillwise::services {

namespace {

// The order must match the put calls in export_reviews_csv, since header and values are paired by
// position alone. The import does not use this array: it finds its columns by name.
constexpr const char* COLUMNS[] = {
    "problem_slug",   "title",      "pattern", "difficulty",           "reviewed_at",         "rating",
    "failure_reason", "help_level", "note",    "interval_before_days", "interval_after_days", "first_solved_at",
    "last_solved_at"};
constexpr size_t SLUG_MAX = 200;
// Bounds the pattern as well as the title.
constexpr size_t TITLE_MAX = 300;
constexpr size_t HELP_MAX = 100;
// The provenance of solve dates that came in a review log.
constexpr const char* IMPORT_SOURCE = "csv_import";

// Days between two instants, as a short decimal ("3", "1.5", "0.04").
std::string _days(int64_t from_us, int64_t to_us) {
    // Negative when to_us is the earlier instant; 36 hours give 1.5.
    const double days = double(to_us - from_us) / double(US_PER_DAY);
    char text[32];
    // Two fixed decimals guarantee a point in the text, and the trimming stops there: 10 days
    // print as "10.00", shrink to "10." and end as "10", not "1".
    std::snprintf(text, sizeof text, "%.2f", std::round(days * 100) / 100);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative span, such as minus one minute, rounds to "-0.00" and is trimmed to "-0".
    if (s == "-0") s = "0";
    return s;
}

// Null, empty and unreadable text all give nullopt, so the export leaves an interval blank instead
// of failing on one odd date.
std::optional<int64_t> _instant(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    auto at = parse_iso(*text);
    if (!at) return std::nullopt;
    return at->utc_us();
}

// The UTC ISO text of an instant given with or without an offset (without: UTC).
std::optional<std::string> _normalised(std::string_view text) {
    auto at = parse_iso(text);
    if (!at) return std::nullopt;
    // One instant must always give one text, because _key compares strings: 10:15+01:00 and
    // 09:15+00:00 of the same day come out alike.
    return to_iso(to_offset(scheduler::utc(*at), 0));
}

// Expects text already trimmed and lowered, as _plan passes it; a capital letter is refused here.
// An empty slug fails too, which is what a row too short to reach the column yields.
bool _valid_slug(std::string_view slug) {
    if (slug.empty() || slug.size() > SLUG_MAX) return false;
    for (char c : slug)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

// Makes "Two Sum" of "two-sum". A digit or dot also ends the start of a word, so "3sum" stays
// "3sum".
std::string _title_from_slug(const std::string& slug) {
    std::string title;
    bool start = true;
    for (char c : slug) {
        if (c == '-' || c == '_') {
            title += ' ';
            start = true;
        } else {
            title += start && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
            start = false;
        }
    }
    return title;
}

// One row of the file, checked and ready to store.
struct Row {
    // The part handed back to the caller; the other members serve the inserts. Empty pattern,
    // difficulty, failure_reason and note are stored as null, while help_level is never empty once
    // the row is checked.
    CsvReview review;
    std::string pattern, difficulty, failure_reason, help_level, note;
    std::optional<std::string> first_solved, last_solved;
};

// rows runs parallel to result.added: both grow together, so the same index means the same review.
struct Plan {
    ReviewImportPlan result;
    std::vector<Row> rows;  // the added ones
};

// The NUL keeps the two parts apart: a slug that passed _valid_slug cannot contain one, so it
// cannot run into the time.
std::string _key(const std::string& slug, const std::string& at) { return slug + '\0' + at; }

// Reads and checks the file against the database as it is now.
Plan _plan(db::Connection& conn, std::string_view csv) {
    Plan plan;
    auto& out = plan.result;
    size_t bad_line = 0;
    auto records = _parse_csv(csv, bad_line);
    if (!records) {
        out.errors.push_back({bad_line, "A quoted field is not closed, or text follows its closing quote."});
        return plan;
    }
    if (records->empty()) {
        out.errors.push_back({1, "The file is empty: it needs a header line and a line per review."});
        return plan;
    }
    // The header is a record too, hence the minus one. The empty check above keeps this unsigned
    // subtraction from wrapping round.
    if (records->size() - 1 > REVIEW_CSV_MAX_ROWS) {
        out.errors.push_back({1, "The file has more than " + std::to_string(REVIEW_CSV_MAX_ROWS) + " reviews."});
        return plan;
    }
    // Names match trimmed and without regard to ASCII case. emplace keeps the first of a repeated
    // name, and an unknown name is simply never looked up.
    std::map<std::string, size_t> column;
    const CsvRecord& header = records->front();
    for (size_t i = 0; i < header.fields.size(); ++i)
        column.emplace(text::ascii_lower(text::trim(header.fields[i])), i);
    // Gathers all the absent names so that one error reports them together; a comma in the result
    // also decides between "column" and "columns".
    std::string missing;
    for (const char* required : {"problem_slug", "reviewed_at", "rating"})
        if (!column.count(required)) missing += std::string(missing.empty() ? "" : ", ") + required;
    if (!missing.empty()) {
        out.errors.push_back({header.line, "The header lacks the column" +
                                               std::string(missing.find(',') == std::string::npos ? " " : "s ") +
                                               missing + "."});
        return plan;
    }

    // Only the slugs are used, to recognise new problems; the import looks up ids for itself.
    std::unordered_map<std::string, int64_t> catalogue;
    for (const auto& r : conn.query("SELECT slug, id FROM problems")) catalogue.emplace(r[0].as_text(), r[1].as_int());
    std::unordered_set<std::string> seen;
    {
        auto st = conn.prepare("SELECT p.slug, r.reviewed_at FROM reviews r JOIN problems p ON p.id = r.problem_id");
        while (st.step()) {
            // Stored times go through the same normalising as the file's, so a review saved with
            // another offset still counts as already there. One that does not parse is left out
            // and can match no row.
            const auto at = _normalised(st.column_text(1).value_or(""));
            if (at) seen.insert(_key(std::string(st.column_text(0).value_or("")), *at));
        }
    }
    std::set<std::string> reasons(config::FAILURE_REASONS().begin(), config::FAILURE_REASONS().end());
    // New slugs met so far, so that three reviews of one unknown problem raise new_problems by
    // one.
    std::set<std::string> created;

    for (size_t n = 1; n < records->size(); ++n) {
        const CsvRecord& rec = (*records)[n];
        // A column absent from the header and a row too short to reach it both read as empty, so
        // the checks below need no case for either. Fields beyond the header are ignored.
        auto field = [&](const char* name) -> std::string {
            auto it = column.find(name);
            if (it == column.end() || it->second >= rec.fields.size()) return "";
            return rec.fields[it->second];
        };
        // The caller must continue after this. The loop then goes on to the next row, so one pass
        // reports the first problem of every bad row.
        auto fail = [&](const std::string& reason) { out.errors.push_back({rec.line, reason}); };
        Row row;
        row.review.line = rec.line;
        row.review.slug = text::lower(text::trim(field("problem_slug")));
        if (!_valid_slug(row.review.slug)) {
            fail("problem_slug must be a problem's slug: lower-case letters, digits and hyphens, as two-sum.");
            continue;
        }
        const std::string when = text::trim(field("reviewed_at"));
        const auto at = _normalised(when);
        if (!at) {
            fail("reviewed_at must be a date and time in ISO 8601, as 2026-03-01T09:15:00+00:00; it is \"" +
                 when.substr(0, 40) + "\".");
            continue;
        }
        row.review.reviewed_at = *at;
        row.review.rating = text::lower(text::trim(field("rating")));
        if (!scheduler::is_rating_word(row.review.rating)) {
            fail("rating must be again, hard, good or easy.");
            continue;
        }
        // Apart from surrounding blanks, the reason must equal a configured one exactly, letter
        // case included.
        row.failure_reason = text::trim(field("failure_reason"));
        if (!row.failure_reason.empty() && !reasons.count(row.failure_reason)) {
            fail("failure_reason \"" + row.failure_reason.substr(0, 60) +
                 "\" is not one of the reasons the review form offers.");
            continue;
        }
        row.help_level = text::trim(field("help_level"));
        // The import compares with this word to set used_hint, so an empty field and "none" are
        // stored alike.
        if (row.help_level.empty()) row.help_level = "none";
        if (row.help_level.size() > HELP_MAX) {
            fail("help_level is longer than " + std::to_string(HELP_MAX) + " characters.");
            continue;
        }
        // Unlike the other fields the note is not trimmed: its blanks and line ends are kept as
        // written.
        row.note = field("note");
        if (text::length(row.note) > NOTE_MAX_CHARS) {
            fail("note is longer than " + std::to_string(NOTE_MAX_CHARS) + " characters.");
            continue;
        }
        row.difficulty = text::trim(field("difficulty"));
        if (!row.difficulty.empty()) {
            const std::string d = text::capitalize(text::lower(row.difficulty));
            if (d != "Easy" && d != "Medium" && d != "Hard") {
                fail("difficulty must be Easy, Medium, Hard or empty.");
                continue;
            }
            row.difficulty = d;
        }
        row.review.title = text::trim(field("title"));
        if (row.review.title.size() > TITLE_MAX) {
            fail("title is longer than " + std::to_string(TITLE_MAX) + " characters.");
            continue;
        }
        row.pattern = text::trim(field("pattern"));
        if (row.pattern.size() > TITLE_MAX) {
            fail("pattern is longer than " + std::to_string(TITLE_MAX) + " characters.");
            continue;
        }
        // A continue inside the loop over the two dates would only reach the next date, so this
        // flag carries the failure out and skips the whole row.
        bool dates_ok = true;
        for (auto [name, slot] :
             {std::pair{"first_solved_at", &row.first_solved}, std::pair{"last_solved_at", &row.last_solved}}) {
            const std::string text_value = text::trim(field(name));
            if (text_value.empty()) continue;
            const auto solved = _normalised(text_value);
            if (!solved) {
                fail(std::string(name) + " must be empty or a date and time in ISO 8601.");
                dates_ok = false;
                break;
            }
            *slot = *solved;
        }
        if (!dates_ok) continue;

        // The row has passed its checks by now, so a rejected one neither counts as a new problem
        // nor enters seen.
        if (!catalogue.count(row.review.slug)) {
            row.review.new_problem = true;
            if (created.insert(row.review.slug).second) ++out.new_problems;
        }
        if (row.review.title.empty()) row.review.title = _title_from_slug(row.review.slug);
        // Testing by inserting also checks the file against itself: the second of two rows with
        // one slug and instant lands in existing, even when its rating or note differs.
        if (!seen.insert(_key(row.review.slug, row.review.reviewed_at)).second) {
            out.existing.push_back(row.review);
            continue;
        }
        // Must stay ahead of the next line, which moves the row away.
        out.added.push_back(row.review);
        plan.rows.push_back(std::move(row));
    }
    return plan;
}

}  // namespace

std::string _csv_field(std::string_view text) {
    // Only a space counts at either end; a tab forces no quotes. The empty test must come first,
    // since front and back need a character.
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The outer loop makes one record per turn and the loop inside it one field per turn, both moving
// the same index forward. bad_line is written only on failure.
std::optional<std::vector<CsvRecord>> _parse_csv(std::string_view text, size_t& bad_line) {
    std::vector<CsvRecord> records;
    size_t i = 0;
    // Left in place, the mark would become part of the first header name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    size_t line = 1;
    while (i < text.size()) {
        CsvRecord rec;
        rec.line = line;
        std::string field;
        // Any character, quote or comma clears this, so a line holding just "" or a lone comma is
        // still a record.
        bool blank_line = true;
        while (true) {
            if (i < text.size() && text[i] == '"') {
                blank_line = false;
                // An unclosed quote shows only at the end of the text, perhaps many lines later,
                // so the error names the line where it opened.
                const size_t open_line = line;
                ++i;
                while (true) {
                    if (i >= text.size()) {
                        bad_line = open_line;
                        return std::nullopt;
                    }
                    const char c = text[i];
                    if (c == '"') {
                        // A doubled quote is one literal quote and does not close the field, so
                        // both characters are consumed together.
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    // Line ends inside quotes must be counted too, or later records would report
                    // too small a line number. Counting LF alone makes a CRLF count once.
                    if (c == '\n') ++line;
                    field += c;
                    ++i;
                }
                if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    bad_line = line;
                    return std::nullopt;
                }
            } else {
                // A quote is special only as a field's first character; here, as in 5" disk, it is
                // ordinary text.
                while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    field += text[i++];
                    blank_line = false;
                }
            }
            // Runs for empty fields too. After a comma the loop comes round once more, so "a," at
            // the end of the text gives two fields.
            rec.fields.push_back(std::move(field));
            field.clear();
            if (i < text.size() && text[i] == ',') {
                blank_line = false;
                ++i;
                continue;
            }
            // End of the record: CRLF, LF, a lone CR, or the end of the text.
            if (i < text.size() && text[i] == '\r') ++i;
            if (i < text.size() && text[i] == '\n') ++i;
            ++line;
            break;
        }
        if (!blank_line) records.push_back(std::move(rec));
    }
    return records;
}

std::string export_reviews_csv(db::Connection& conn) {
    std::string out;
    for (size_t i = 0; i < std::size(COLUMNS); ++i) {
        out += i ? "," : "";
        out += COLUMNS[i];
    }
    out += "\r\n";
    // The LEFT JOIN keeps reviews of problems that have no progress row; their solve dates read as
    // null. The intervals below depend on this order, with the id settling equal times.
    auto st = conn.prepare(
        "SELECT p.slug, p.title, p.category, p.difficulty, r.reviewed_at, r.rating, r.failure_reason, r.help_level, "
        "r.note, r.next_due_at, pr.first_success_at, pr.last_success_at FROM reviews r "
        "JOIN problems p ON p.id = r.problem_id LEFT JOIN progress pr ON pr.problem_id = p.id "
        "ORDER BY p.slug, r.reviewed_at, r.id");
    std::string previous_slug;
    std::optional<int64_t> previous_at;
    while (st.step()) {
        const std::string_view slug = st.column_text(0).value_or("");
        // A new slug must drop the previous problem's time. The first interval then counts from
        // the last solve, or from the first solve when the last is absent or unreadable.
        if (slug != previous_slug) {
            previous_slug = std::string(slug);
            const auto first = st.column(10).opt_text();
            const auto last = st.column(11).opt_text();
            previous_at = _instant(last);
            if (!previous_at) previous_at = _instant(first);
        }
        const std::string reviewed_at(st.column_text(4).value_or(""));
        const auto at = _instant(reviewed_at);
        const auto next_due = _instant(st.column(9).opt_text());
        auto put = [&out](std::string_view value, bool last = false) {
            out += _csv_field(value);
            out += last ? "\r\n" : ",";
        };
        put(slug);
        put(st.column_text(1).value_or(""));
        put(st.column_text(2).value_or(""));
        put(st.column_text(3).value_or(""));
        put(reviewed_at);
        put(st.column_text(5).value_or(""));
        put(st.column_text(6).value_or(""));
        put(st.column_text(7).value_or(""));
        put(st.column_text(8).value_or(""));
        // Solved on 1 March, reviewed on the 4th and next due on the 10th, all at one hour, gives
        // 3 here and 6 in the next column.
        put(at && previous_at ? _days(*previous_at, *at) : "");
        put(at && next_due ? _days(*at, *next_due) : "");
        put(st.column_text(10).value_or(""));
        put(st.column_text(11).value_or(""), true);
        // An unreadable time leaves the earlier one standing, so the next interval reaches back
        // past this review.
        if (at) previous_at = at;
    }
    return out;
}

// Opens no write transaction, so the answer describes the database only as it was during the call.
ReviewImportPlan preview_review_import(db::Connection& conn, std::string_view csv) { return _plan(conn, csv).result; }

ReviewImportPlan import_reviews_csv(db::Connection& conn, std::string_view csv) {
    ReviewImportPlan result = db::in_write_transaction(conn, [&] {
        // Judged again under the lock: what is already there may have changed since the preview.
        Plan plan = _plan(conn, csv);
        // Leaves imported false. A file whose reviews are all there already ends here too, as a
        // success without writes.
        if (!plan.result.errors.empty() || plan.rows.empty()) return plan.result;
        const std::string now = db::utcnow_iso();
        // Each slug is looked up or created once, on its first row. That row's title, difficulty
        // and pattern make a new problem; those of later rows are not used.
        std::map<std::string, int64_t> ids;
        auto find = conn.prepare("SELECT id FROM problems WHERE slug = ?");
        auto make = conn.prepare(
            "INSERT INTO problems (slug, title, difficulty, category, lists, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, '[]', ?, ?)");
        auto insert = conn.prepare(
            "INSERT INTO reviews (problem_id, reviewed_at, rating, failure_reason, used_hint, note, help_level) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)");
        std::set<int64_t> touched;
        std::map<int64_t, const Row*> dated;  // the first row of each problem that names solve dates
        for (const Row& row : plan.rows) {
            auto it = ids.find(row.review.slug);
            if (it == ids.end()) {
                find.bind({row.review.slug});
                std::optional<int64_t> id;
                // The id has to be read while the statement stands on its row, before the reset
                // readies it for the next slug.
                if (find.step()) id = find.column(0).as_int();
                find.reset();
                if (!id) {
                    make.bind({row.review.slug, row.review.title,
                               row.difficulty.empty() ? db::Value() : db::Value(row.difficulty),
                               row.pattern.empty() ? db::Value() : db::Value(row.pattern), now, now});
                    make.run();
                    id = conn.last_insert_rowid();
                }
                it = ids.emplace(row.review.slug, *id).first;
            }
            const int64_t problem_id = it->second;
            // A row with only last_solved_at does not qualify. The pointers hold because plan.rows
            // no longer changes.
            if (row.first_solved && !dated.count(problem_id)) dated.emplace(problem_id, &row);
            const bool help = row.help_level != "none";
            insert.bind({problem_id, row.review.reviewed_at, row.review.rating,
                         row.failure_reason.empty() ? db::Value() : db::Value(row.failure_reason), help ? 1 : 0,
                         row.note.empty() ? db::Value() : db::Value(row.note), row.help_level});
            insert.run();
            touched.insert(problem_id);
        }
        // Solve dates only where the problem has none: a date a sync found is never replaced.
        for (const auto& [problem_id, row] : dated) {
            auto stored = conn.query_one("SELECT first_success_at FROM progress WHERE problem_id = ?", {problem_id});
            // An existing progress row without a first date goes on to the update below; a problem
            // with no progress row gets an insert.
            if (stored && !(*stored)[0].is_null() && !(*stored)[0].text_or_empty().empty()) continue;
            const db::Value last = row->last_solved ? db::Value(*row->last_solved) : db::Value();
            if (!stored)
                conn.execute(
                    "INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at, "
                    "solved_status_source, first_success_at_source, last_success_at_source, first_seen_solved_at) "
                    "VALUES (?, 1, ?, ?, ?, ?, ?, ?)",
                    {problem_id, *row->first_solved, last, IMPORT_SOURCE, IMPORT_SOURCE,
                     row->last_solved ? db::Value(IMPORT_SOURCE) : db::Value("unavailable"), now});
            else
                conn.execute(
                    "UPDATE progress SET first_success_at = ?, first_success_at_source = ?, last_success_at = ?, "
                    "last_success_at_source = ? WHERE problem_id = ?",
                    {*row->first_solved, IMPORT_SOURCE, last,
                     row->last_solved ? db::Value(IMPORT_SOURCE) : db::Value("unavailable"), problem_id});
        }
        // Comes after all the inserts, since a card rebuilt earlier would miss reviews and solve
        // dates written later. The set makes it one rebuild per problem, however many rows it had.
        for (int64_t problem_id : touched) rebuild_review_state(conn, problem_id);
        plan.result.imported = true;
        return plan.result;
    });
    if (result.imported) cloud_exchange().local_change(conn);
    return result;
}

}  // namespace drillwise::services
