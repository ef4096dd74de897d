// The engine settings as stored, and the review log as the fit reads it from the
// database.
#include "app/scheduler/fsrs_settings.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/db.h"
#include "app/scheduler/review_log.h"
#include "support/simulated_review_log.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::scheduler {
namespace {

using namespace drillwise::testing;
using fsrs::DEFAULT_PARAMETERS;

// Checks how stored settings text turns into engine settings and how database rows turn into a
// review log. Unreadable text gives the defaults, while readable numbers out of range are pulled
// to the nearest bound, so a damaged setting still yields a working engine. The database tests
// write rows through fixture helpers into a temporary directory, then read them back through the
// code under test, with bad rows mixed in that must be left out.
constexpr const fsrs::Parameters& OTHER = testing::UNUSUAL_MEMORY;

TEST(FsrsSettings, ParametersReadAsStoredOrFallBackToTheDefaults) {
    const std::string other = parameters_setting_text(OTHER);
    EXPECT_EQ(other.front(), '[');
    // The defaults are stored as empty text, which reads back as the defaults in the cases below.
    EXPECT_EQ(parameters_setting_text(DEFAULT_PARAMETERS), "");
    fsrs::Parameters too_small = OTHER;
    // Both values lie below their lower bounds; after a trip through the text only these two may
    // change, each to its own bound.
    too_small[20] = 0.01;
    too_small[7] = -3;
    fsrs::Parameters clamped = OTHER;
    clamped[20] = fsrs::PARAMETER_BOUNDS[20].lower;
    clamped[7] = fsrs::PARAMETER_BOUNDS[7].lower;
    // A list must hold exactly 21 numbers to be used at all: too few, too many or one string among
    // them gives the whole default set, never a mixture.
    struct Case {
        std::string text;
        fsrs::Parameters expected;
    } cases[] = {
        {other, OTHER},
        {" " + other + "\n", OTHER},
        {"", DEFAULT_PARAMETERS},
        {"[]", DEFAULT_PARAMETERS},
        {"[1, 2, 3]", DEFAULT_PARAMETERS},
        {other.substr(0, other.size() - 1) + ",1]", DEFAULT_PARAMETERS},  // 22 numbers
        {"[\"a\"" + other.substr(other.find(',')), DEFAULT_PARAMETERS},
        {"not json", DEFAULT_PARAMETERS},
        {"{\"w\": 1}", DEFAULT_PARAMETERS},
        {parameters_setting_text(too_small), clamped},
    };
    for (const auto& c : cases) EXPECT_EQ(parameters_from_setting(c.text), c.expected) << c.text;
}

TEST(FsrsSettings, RetentionReadsAsANumberWithinItsRange) {
    // Only finite numbers are clamped: 0.5 rises to the minimum and 1 falls to the maximum, but
    // inf, like nan or trailing letters, gives 0.9.
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"", 0.9},
        {"0.85", 0.85},
        {" 0.8 ", 0.8},
        {"0.5", MIN_DESIRED_RETENTION},
        {"1", MAX_DESIRED_RETENTION},
        {"abc", 0.9},
        {"0.8x", 0.9},
        {"nan", 0.9},
        {"inf", 0.9},
        {"-0.9", MIN_DESIRED_RETENTION},
    };
    for (const auto& c : cases) EXPECT_EQ(retention_from_setting(c.text), c.expected) << c.text;
}

TEST(FsrsSettings, ReadFromTheDatabase) {
    TempDataDir dir;
    // Declared after the directory, so the connection is destroyed before it.
    db::Connection conn = dir.connect();
    EXPECT_EQ(read_engine_settings(conn), EngineSettings{});
    db::put_setting(conn, "fsrs_parameters", parameters_setting_text(OTHER));
    db::put_setting(conn, "desired_retention", "0.8");
    const EngineSettings expected{OTHER, 0.8};
    EXPECT_EQ(read_engine_settings(conn), expected);
    EXPECT_EQ(read_engine_settings(db::get_all_settings(conn)), expected);
    // What the settings say makes an engine; nothing they say can refuse one.
    std::string huge = "[1e300";
    for (int i = 1; i < 21; ++i) huge += ",1e300";
    db::put_setting(conn, "fsrs_parameters", huge + "]");
    db::put_setting(conn, "desired_retention", "7");
    EXPECT_NO_THROW(CardEngine{read_engine_settings(conn)});
}

TEST(ReviewLog, ReadsRatingsAndTheSolvesCardsWereSeededFrom) {
    TempDataDir dir;
    db::Connection conn = dir.connect();
    // Seeded and reviewed; seeded only (a card, no review); a fresh card reviewed; solved
    // but without a card or review (not scheduled, so not in the log); bad rows.
    const int64_t seeded = add_problem(conn, {.slug = "a"});
    // The offset time must come out as 08:00 UTC, while the time without an offset is read as UTC
    // already.
    add_progress(conn, seeded,
                 {.first_success_at = "2026-01-01T10:00:00+02:00", .last_success_at = "2026-01-05T10:00:00"});
    add_card(conn, seeded, {.due_at = "2026-02-01T00:00:00+00:00"});
    add_review(conn, seeded, {.reviewed_at = "2026-02-01T09:00:00+00:00", .rating = "hard"});
    add_review(conn, seeded, {.reviewed_at = "2026-02-10T09:00:00+00:00", .rating = "not a rating"});
    const int64_t card_only = add_problem(conn, {.slug = "b"});
    // The empty last solve must be read as absent, not as a bad row that drops the seeding.
    add_progress(conn, card_only, {.first_success_at = "2026-01-02T10:00:00+00:00", .last_success_at = ""});
    add_card(conn, card_only, {.due_at = "2026-02-01T00:00:00+00:00"});
    const int64_t fresh = add_problem(conn, {.slug = "c"});
    add_progress(conn, fresh, {});
    add_review(conn, fresh, {.reviewed_at = "2026-03-01T08:00:00+00:00", .rating = "again"});
    add_review(conn, fresh, {.reviewed_at = "yesterday", .rating = "good"});
    const int64_t unscheduled = add_problem(conn, {.slug = "d"});
    add_progress(conn, unscheduled, {.first_success_at = "2026-01-03T10:00:00+00:00"});

    const ReviewLog log = read_review_log(conn);
    ASSERT_EQ(log.seedings.size(), 2u);
    EXPECT_EQ(log.seedings[0].card_id, seeded);
    EXPECT_EQ(to_iso(to_utc(log.seedings[0].first_success_at)), "2026-01-01T08:00:00+00:00");
    EXPECT_EQ(to_iso(to_utc(*log.seedings[0].last_success_at)), "2026-01-05T10:00:00+00:00");
    EXPECT_EQ(log.seedings[1].card_id, card_only);
    EXPECT_FALSE(log.seedings[1].last_success_at);
    // Of the four reviews written, the one with an unknown rating and the one with an unreadable
    // time are left out.
    ASSERT_EQ(log.reviews.size(), 2u);
    EXPECT_EQ(log.reviews[0].card_id, seeded);
    EXPECT_EQ(log.reviews[0].rating, fsrs::Rating::Hard);
    EXPECT_EQ(log.reviews[1].card_id, fresh);
    EXPECT_EQ(log.reviews[1].rating, fsrs::Rating::Again);
}

}  // namespace
}  // namespace drillwise::scheduler
