// The review log as CSV (RFC 4180, UTF-8): every review out, with its problem and the
// interval before and after it; and a log of the same shape in (a spreadsheet kept by
// hand, or the export of another install), first as a preview of what would be added
// and what is already there, then as one transaction that replays the cards of every
// problem it touched from the merged history.
//
// Columns, by name in the header (order free on import; an export writes them in this
// order): problem_slug, title, pattern, difficulty, reviewed_at (ISO 8601 with offset),
// rating, failure_reason, help_level, note, interval_before_days (days since the
// problem's previous review, or its first solve; empty for neither),
// interval_after_days (days from the review to the due time it gave), first_solved_at
// and last_solved_at (the problem's solve dates, so another install seeds its card the
// same way). An import needs problem_slug, reviewed_at and rating; the interval columns
// are ignored (the replay recomputes them).
//
// A review is "already there" when the problem has a review at the same instant. A row
// naming a problem the catalogue lacks creates it from the row's slug, title, pattern
// and difficulty; solve dates are taken only for a problem without any.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::services {

// The most rows one import takes: far more than years of daily reviews.
inline constexpr size_t REVIEW_CSV_MAX_ROWS = 500'000;

// The whole log as CSV text: a header line, then one line per review ordered by problem
// slug, time and id; lines end in CRLF. Reads only. Raises DbError.
std::string export_reviews_csv(db::Connection& conn);

// One row of an import, as it would be stored.
struct CsvReview {
    size_t line = 0;  // the row's first line in the file (the header is line 1)
    std::string slug;
    std::string title;
    std::string reviewed_at;  // normalised to UTC ISO text
    std::string rating;
    bool new_problem = false;  // the catalogue lacks the slug
};

// A row that cannot be imported, and why.
struct CsvRowError {
    size_t line = 0;
    std::string reason;
};

struct ReviewImportPlan {
    std::vector<CsvReview> added;     // would be (or were) added
    std::vector<CsvReview> existing;  // already there (or twice in the file), skipped
    std::vector<CsvRowError> errors;  // nothing is written while there is any
    int64_t new_problems = 0;         // problems the import creates
    bool imported = false;            // the rows in `added` were written
};

// What importing `csv` would do; writes nothing. A file that is no CSV of this shape (no
// header, a required column missing, an unclosed quote) is one error at its line.
// Raises DbError.
ReviewImportPlan preview_review_import(db::Connection& conn, std::string_view csv);

// Imports `csv` when it has no bad row: under the write lock, in one transaction, the new
// problems, the solve dates, the added reviews, and every touched problem's card replayed
// from its merged history; commits and queues the cloud upload. With a bad row, writes
// nothing and returns the plan with its errors. Raises DbError (nothing written).
ReviewImportPlan import_reviews_csv(db::Connection& conn, std::string_view csv);

// ---- Internal steps, exposed for tests ---------------------------------------------------

// `text` as one CSV field: quoted (with inner quotes doubled) when it holds a comma, a
// quote, a CR or LF, or begins with a blank; else as it is.
std::string _csv_field(std::string_view text);

// The records of CSV text, each with the line it starts on (1-based). A quoted field may
// hold commas, doubled quotes and line ends; lines end in LF or CRLF; a UTF-8 byte order
// mark at the start is skipped; blank lines are no records. Returns nullopt and sets
// `bad_line` for a quote left open or text after a closing quote.
struct CsvRecord {
    size_t line = 0;
    std::vector<std::string> fields;
};
std::optional<std::vector<CsvRecord>> _parse_csv(std::string_view text, size_t& bad_line);

}  // namespace drillwise::services
