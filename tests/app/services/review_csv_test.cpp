// The review log as CSV: RFC 4180 quoting both ways, an export imported into a fresh
// install giving the same cards row for row, what counts as already there, and a file
// with any bad row writing nothing at all.
#include "app/services/review_csv.h"

#include <gtest/gtest.h>

#include "app/db.h"
#include "app/services/review_changes.h"
#include "app/services/reviews.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::services {
namespace {

using namespace drillwise::testing;

// Joins awkward values into one record with the writer's own quoting and expects the parser to
// return them unchanged: separators, quotes, both kinds of line end, outer blanks, non-ASCII text
// and a leading equals sign.
TEST(ReviewCsvText, FieldsSurviveQuotingAndParsing) {
    const std::string cases[] = {
        "",         "plain",          "with, comma",     "say \"hi\"",     "\"",       "two\r\nlines",
        "lf\nonly", " leading blank", "trailing blank ", "naïve — 数组 🚀", "=SUM(A1)",
    };
    std::string line;
    for (size_t i = 0; i < std::size(cases); ++i) line += (i ? "," : "") + _csv_field(cases[i]);
    const std::string text = "h\r\n" + line + "\r\nlast,row";
    size_t bad = 0;
    auto records = _parse_csv(text, bad);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    ASSERT_EQ((*records)[1].fields.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ((*records)[1].fields[i], cases[i]) << i;
    EXPECT_EQ((*records)[2].line, 5u) << "the two quoted line ends move the line count on";
    EXPECT_EQ(_csv_field("plain"), "plain");
    // A quote inside a field is doubled and the whole field is then wrapped in quotes, while
    // "plain" above needs no quoting.
    EXPECT_EQ(_csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
}

TEST(ReviewCsvText, BrokenQuotingIsNamedByItsLine) {
    struct Case {
        std::string text;
        size_t line;
    };
    const Case cases[] = {{"a,b\n1,\"open\n2,3\n", 2}, {"a,b\n1,\"closed\"x\n", 2}};
    for (const auto& c : cases) {
        size_t bad = 0;
        EXPECT_FALSE(_parse_csv(c.text, bad)) << c.text;
        EXPECT_EQ(bad, c.line) << c.text;
    }
    size_t bad = 0;
    // The byte order mark must be stripped, or the first column name would not match
    // "problem_slug".
    auto bom = _parse_csv("\xEF\xBB\xBFproblem_slug\n\nx\n", bad);
    ASSERT_TRUE(bom);
    ASSERT_EQ(bom->size(), 2u) << "the blank line is no record";
    EXPECT_EQ((*bom)[0].fields[0], "problem_slug");
    // The blank line makes no record but still counts, so messages keep pointing at the line an
    // editor shows.
    EXPECT_EQ((*bom)[1].line, 3u);
}

class ReviewCsv : public ::testing::Test {
  protected:
    TempDataDir dir;
    FixedClock clock{iso("2026-06-01T09:00:00+00:00"), 0};
    db::Connection conn = dir.connect();

    // Keyed and sorted by slug, because the same problem may have a different id in another
    // database.
    std::string cards(db::Connection& c) {
        std::string out;
        for (const auto& r : c.query("SELECT p.slug, rs.card_json, rs.due_at FROM review_state rs JOIN problems p "
                                     "ON p.id = rs.problem_id ORDER BY p.slug"))
            out += r[0].as_text() + " " + r[1].as_text() + " " + r[2].as_text() + "\n";
        return out;
    }
    // Writes a null as NULL, so a missing reason or note does not compare equal to an empty one.
    std::string review_rows(db::Connection& c) {
        std::string out;
        for (const auto& r : c.query("SELECT p.slug, r.reviewed_at, r.rating, r.failure_reason, r.help_level, r.note, "
                                     "r.next_due_at FROM reviews r JOIN problems p ON p.id = r.problem_id "
                                     "ORDER BY p.slug, r.reviewed_at"))
            for (const auto& v : r.values()) out += (v.is_null() ? "NULL" : v.as_text()) + "|";
        return out;
    }
};

TEST_F(ReviewCsv, AnExportImportedIntoAFreshInstallGivesTheSameCards) {
    const int64_t a = add_problem(conn, {.slug = "two-sum", .title = "Two Sum, the classic", .category = "Arrays"});
    const int64_t b = add_problem(
        conn,
        {.slug = "min-window", .title = "Minimum \"Window\"", .difficulty = "Hard", .category = "Sliding Window"});
    // These dates shape the card before its first review. The cards can match after the import
    // only if the export carries enough to seed the same start.
    add_progress(conn, a,
                 {.first_success_at = "2026-01-05T10:00:00+00:00", .last_success_at = "2026-02-10T10:00:00+00:00"});
    conn.commit();
    // The card a sync seeds from the solve dates.
    db::in_write_transaction(conn, [&] { rebuild_review_state(conn, a); });
    record_review(conn, a, {.rating = "good", .note = "hash map,\nthen one pass"}, std::nullopt);
    // Two days and eleven hours after the first rating, so the second one works from a card with
    // real elapsed time.
    clock.set(iso("2026-06-03T20:00:00+00:00"));
    record_review(conn, a, {.rating = "hard", .failure_reason = "Edge-case mistake", .help_level = "hint"},
                  std::nullopt);
    // Falls at the same instant as the previous rating but on another problem, so matching has to
    // take the problem into account as well as the time.
    record_review(conn, b, {.rating = "again", .note = "naïve \"shrink\" 🚀"}, std::nullopt);
    const std::string csv = export_reviews_csv(conn);

    TempDataDir other;
    auto fresh = other.connect();
    const ReviewImportPlan preview = preview_review_import(fresh, csv);
    EXPECT_EQ(preview.added.size(), 3u);
    EXPECT_EQ(preview.new_problems, 2);
    EXPECT_TRUE(preview.errors.empty());
    // A preview counts what would be added but must leave the database untouched, even for new
    // problems.
    EXPECT_TRUE(fresh.query("SELECT 1 FROM problems").empty());
    const ReviewImportPlan done = import_reviews_csv(fresh, csv);
    EXPECT_TRUE(done.imported);
    EXPECT_EQ(cards(fresh), cards(conn));
    EXPECT_EQ(review_rows(fresh), review_rows(conn));
    EXPECT_EQ(fresh.scalar("SELECT title FROM problems WHERE slug = 'min-window'").as_text(), "Minimum \"Window\"");
    EXPECT_EQ(export_reviews_csv(fresh), csv) << "and out again, byte for byte";

    // Everything is already there the second time.
    const ReviewImportPlan again = import_reviews_csv(fresh, csv);
    EXPECT_EQ(again.added.size(), 0u);
    EXPECT_EQ(again.existing.size(), 3u);
}

// One good row that would create a problem is followed by five rows with one bad field each. Every
// bad row has to be reported, and the good row must not be written either.
TEST_F(ReviewCsv, AnyBadRowWritesNothingAndEachIsNamedByItsLine) {
    add_problem(conn, {.slug = "two-sum"});
    conn.commit();
    const std::string before = review_rows(conn);
    struct Case {
        std::string row;
        const char* reason;
    };
    const Case cases[] = {
        {"Two Sum!,2026-03-01T10:00:00Z,good,,", "problem_slug"},
        {"two-sum,yesterday,good,,", "reviewed_at"},
        {"two-sum,2026-03-01T10:00:00Z,perfect,,", "rating"},
        {"two-sum,2026-03-01T10:00:00Z,good,Cat on keyboard,", "failure_reason"},
        {"two-sum,2026-03-01T10:00:00Z,good,,Impossible", "difficulty"},
    };
    std::string csv =
        "problem_slug,reviewed_at,rating,failure_reason,difficulty\n"
        "three-sum,2026-03-02T10:00:00Z,good,,Medium\n";  // good, and a new problem
    for (const auto& c : cases) csv += c.row + "\n";
    const ReviewImportPlan plan = import_reviews_csv(conn, csv);
    EXPECT_FALSE(plan.imported);
    ASSERT_EQ(plan.errors.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(plan.errors[i].line, i + 3);
        EXPECT_NE(plan.errors[i].reason.find(cases[i].reason), std::string::npos) << plan.errors[i].reason;
    }
    EXPECT_EQ(review_rows(conn), before);
    // Neither the review nor the problem it would have created may remain.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM problems WHERE slug = 'three-sum'").as_int(), 0);

    // A header without the required columns gives a single error that lists them, instead of one
    // error for each row.
    const ReviewImportPlan header = preview_review_import(conn, "slug,when\nx,y\n");
    ASSERT_EQ(header.errors.size(), 1u);
    EXPECT_NE(header.errors[0].reason.find("problem_slug, reviewed_at, rating"), std::string::npos);
}

}  // namespace
}  // namespace drillwise::services
