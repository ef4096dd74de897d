// The running totals of the reviews equal a fresh count after every kind of write: the
// service changes, a replay, an account switch, the local wipe, raw statements of the
// kinds a merge uses, and the migration that counts them first.
#include "app/review_totals.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "app/db.h"
#include "app/scheduler/localtime.h"
#include "app/services/accounts.h"
#include "app/services/review_changes.h"
#include "app/services/reviews.h"
#include "app/stats/activity.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

using namespace drillwise;
using namespace drillwise::testing;

namespace {

// Per problem: reviews, again, hard, good, easy, newest review id, its time, its rating.
using ProblemTotals = std::tuple<int64_t, int64_t, int64_t, int64_t, int64_t, std::optional<int64_t>,
                                 std::optional<std::string>, std::optional<std::string>>;

// One snapshot of the three kinds of total. Both builders fill it without zero counts, so plain
// equality decides whether tables and reviews agree, whatever order the rows came in.
struct Totals {
    std::map<int64_t, ProblemTotals> problems;
    std::map<int64_t, int64_t> days;
    std::map<std::string, int64_t> reasons;
    bool operator==(const Totals&) const = default;
};

// GoogleTest finds this overload when a comparison fails. It prints sizes only, so two snapshots
// that differ just in a count or an id print the same line.
void PrintTo(const Totals& t, std::ostream* os) {
    *os << t.problems.size() << " problems, " << t.days.size() << " days, " << t.reasons.size() << " reasons";
}

// What the tables hold, rows of 0 left out.
Totals _stored(db::Connection& conn) {
    Totals t;
    // A problem that lost its reviews may still have a row here. The fresh count has no entry for
    // it, so a row of 0 would break the equality.
    for (const auto& r : conn.query("SELECT * FROM review_totals WHERE reviews > 0"))
        t.problems[r["problem_id"].as_int()] = {r["reviews"].as_int(),       r["again"].as_int(),
                                                r["hard"].as_int(),          r["good"].as_int(),
                                                r["easy"].as_int(),          r["last_review_id"].opt_int(),
                                                r["last_reviewed_at"].opt_text(), r["last_rating"].opt_text()};
    for (const auto& r : conn.query("SELECT day, reviews FROM review_days WHERE reviews > 0"))
        t.days[r[0].as_int()] = r[1].as_int();
    for (const auto& r : conn.query("SELECT failure_reason, reviews FROM failure_reason_totals WHERE reviews > 0"))
        t.reasons[r[0].as_text()] = r[1].as_int();
    return t;
}

// The same figures counted from the reviews themselves, the days in C++ at the offset
// the totals are kept at.
Totals _recount(db::Connection& conn) {
    Totals t;
    // Read from the database and not from the process's zone: the totals can still be kept at an
    // older offset, and the comparison must use theirs.
    const int64_t offset = conn.scalar("SELECT offset_s FROM review_days_zone").as_int();
    // The order decides which row ends up as the newest of a problem: each row overwrites id, time
    // and rating, so the last one stays. Equal times fall back to the higher id.
    for (const auto& r : conn.query("SELECT * FROM reviews ORDER BY problem_id, reviewed_at, id")) {
        // The bindings refer into the map, so the writes below change the stored tuple. A
        // problem's first row creates it with counts of 0 and empty optionals.
        auto& [n, again, hard, good, easy, id, at, rating] = t.problems[r["problem_id"].as_int()];
        const std::string rate = r["rating"].as_text();
        ++n;
        // Each comparison adds 1 or 0, so a rating outside these four words would raise only the
        // review count.
        again += rate == "again";
        hard += rate == "hard";
        good += rate == "good";
        easy += rate == "easy";
        id = r["id"].as_int();  // the last in (reviewed_at, id) order is the newest
        at = r["reviewed_at"].as_text();
        rating = rate;
        const std::string text = r["reviewed_at"].as_text();
        const auto when = parse_iso(text);
        // Three cases, kept apart by special day values: an empty text, a time that parses, and
        // one that does not. At an offset of -5 h, 2026-03-01T03:30 UTC is 22:30 on February 28
        // and counts there.
        const int64_t day = text.empty() ? db::NO_DAY
                            : when       ? to_offset(*when, int32_t(offset)).date().days
                                         : db::UNREADABLE_DAY;
        ++t.days[day];
        // Null and empty reasons are both left out, so the map never has an empty key.
        if (auto reason = r["failure_reason"].opt_text(); reason && !reason->empty()) ++t.reasons[*reason];
    }
    return t;
}

class ReviewTotals : public ::testing::Test {
  protected:
    TempDataDir data;
    FixedClock clock{iso("2026-03-10T12:00:00+00:00"), 0};
    // Members are built in declaration order and destroyed in reverse: the directory must stand
    // above the connection, which opens in it and closes before it goes.
    db::Connection conn = data.connect();
    int64_t a = 0, b = 0;

    void SetUp() override {
        a = add_problem(conn, {.slug = "a", .category = "Arrays"});
        b = add_problem(conn, {.slug = "b", .category = "Trees"});
        add_progress(conn, a, {.first_success_at = "2026-01-05T10:00:00+00:00"});
        add_progress(conn, b, {.first_success_at = "2026-01-06T10:00:00+00:00"});
        // The two problems are committed so that a rollback inside a test leaves them in place.
        conn.commit();
    }

    // Three checks: the tables equal a fresh count, the day totals may be used, and the activity
    // dates come out the same by both ways of getting them. It suits only data with readable or
    // empty times and a current offset; other tests compare the snapshots directly.
    void expect_exact(const char* after) {
        EXPECT_EQ(_stored(conn), _recount(conn)) << "after " << after;
        EXPECT_TRUE(db::review_days_usable(conn)) << after;
        EXPECT_EQ(stats::_activity_dates(conn), stats::_count_activity_dates(conn)) << after;
    }

    services::ReviewAnswer answer(const char* rating, const char* reason = "") {
        services::ReviewAnswer r;
        r.rating = rating;
        r.failure_reason = reason;
        return r;
    }
};

TEST_F(ReviewTotals, FollowEveryServiceChange) {
    auto first = services::record_review(conn, a, answer("again", "Forgot the pattern"), std::nullopt);
    // From noon on March 10 this stays on the same day; the 86400 seconds further down lead to
    // March 11. The three reviews so fall on two days.
    clock.advance_seconds(3600);
    auto second = services::record_review(conn, a, answer("good"), std::nullopt);
    clock.advance_seconds(86400);
    services::record_review(conn, b, answer("hard", "Edge cases"), std::nullopt);
    expect_exact("ratings");
    auto stored = _stored(conn);
    // Tuple index 5 is the newest review id and index 7 its rating.
    EXPECT_EQ(std::get<5>(stored.problems[a]), second.review_id);
    EXPECT_EQ(std::get<7>(stored.problems[a]), "good");

    // The edit hits the older review, so the counts of again and easy change while the newest
    // stays the same.
    ASSERT_TRUE(services::edit_review(conn, a, first.review_id, answer("easy")));
    expect_exact("an edit of rating and reason");
    // Removing the newest cannot be settled by subtracting: its id, time and rating have to be
    // found again among the reviews that remain.
    ASSERT_TRUE(services::delete_review(conn, a, second.review_id));
    expect_exact("deleting the newest review");
    EXPECT_EQ(std::get<5>(_stored(conn).problems[a]), first.review_id) << "the newest is the one left";
    ASSERT_TRUE(services::delete_review(conn, a, first.review_id));
    expect_exact("deleting the last review of a problem");

    // The replay works from reviews that are already counted, so it must not count them a second
    // time.
    services::rebuild_review_state(conn, b);
    conn.commit();
    expect_exact("a replay");
}

TEST_F(ReviewTotals, FollowRawStatementsOfEveryKind) {
    add_review(conn, a, {.reviewed_at = "2026-03-01T23:30:00+00:00", .rating = "good"});
    // 00:30 at +01:00 is 23:30 UTC of the day before, so this review and the one above both count
    // for March 1, though their texts name different dates.
    const int64_t late = add_review(conn, a, {.reviewed_at = "2026-03-02T00:30:00+01:00", .rating = "again",
                                              .failure_reason = "Implementation bug"});
    // A time without an offset, and a reason that is empty instead of null, which must not be
    // counted as a reason.
    add_review(conn, b, {.reviewed_at = "2026-03-03T08:00:00", .rating = "hard", .failure_reason = ""});
    add_review(conn, b, {.reviewed_at = "2026-03-03T09:00:00.5+00:00", .rating = "easy"});
    expect_exact("inserts");

    // One statement changes two keys. Problem a falls back to its other review as the newest,
    // while b keeps its review of March 3, because February 20 is earlier.
    conn.execute("UPDATE reviews SET reviewed_at = '2026-02-20T10:00:00+00:00', problem_id = ? WHERE id = ?",
                 {b, late});
    expect_exact("moving a review to another problem and day");
    // The cloud id makes the insert below collide with this row, so it becomes an update: again
    // turns to good and the time moves to March 5, now the newest of b.
    conn.execute("UPDATE reviews SET cloud_id = 'c1' WHERE id = ?", {late});
    // A merge from another device: an upsert by cloud id, and a replacement.
    conn.execute(
        "INSERT INTO reviews (cloud_id, problem_id, reviewed_at, rating, failure_reason) "
        "VALUES ('c1', ?, '2026-03-05T10:00:00+00:00', 'good', 'Edge cases') "
        "ON CONFLICT (cloud_id) DO UPDATE SET rating = excluded.rating, reviewed_at = excluded.reviewed_at, "
        "failure_reason = excluded.failure_reason",
        {b});
    expect_exact("an upsert");
    // The id is taken by a review of b, so SQLite removes that row and inserts one for a. It runs
    // delete triggers for such a removal only with recursive triggers on, which makes this the
    // easiest way to count a review twice.
    conn.execute(
        "INSERT OR REPLACE INTO reviews (id, problem_id, reviewed_at, rating) "
        "VALUES (?, ?, '2026-03-06T10:00:00+00:00', 'again')",
        {late, a});
    expect_exact("a replacement");
    conn.execute("DELETE FROM reviews WHERE problem_id = ?", {b});
    expect_exact("a bulk delete");
    // Triggers write in the transaction of the statement that fired them, so reviews and totals
    // have to go back together.
    conn.rollback();
    expect_exact("a rollback");
}

TEST_F(ReviewTotals, FollowAnAccountSwitchAndTheWipe) {
    ASSERT_TRUE(services::ensure_active(conn, "neetcode", std::string("alice")));
    services::record_review(conn, a, answer("again", "Forgot the pattern"), std::nullopt);
    services::record_review(conn, b, answer("good"), std::nullopt);
    // Kept for the comparison after switching back. It holds the newest review ids too, so the
    // return must restore the same ids and not just equal counts.
    const Totals alice = _stored(conn);
    ASSERT_TRUE(services::ensure_active(conn, "neetcode", std::string("bob")));
    expect_exact("switching to an account without reviews");
    EXPECT_TRUE(_stored(conn).problems.empty());
    // A review under the second account, for a problem the first one also reviewed, shows whether
    // the two mix.
    services::record_review(conn, a, answer("easy"), std::nullopt);
    ASSERT_TRUE(services::ensure_active(conn, "neetcode", std::string("alice")));
    expect_exact("switching back");
    EXPECT_EQ(_stored(conn), alice);

    services::clear_local_cache(conn);
    // The recount reads the offset row, so that row has to be there even after the wipe.
    expect_exact("the wipe");
    EXPECT_EQ(_stored(conn), Totals{});
}

TEST_F(ReviewTotals, UnreadableAndEmptyTimesAreKeptApart) {
    add_review(conn, a, {.reviewed_at = "", .rating = "good"});
    EXPECT_EQ(_stored(conn).days, (std::map<int64_t, int64_t>{{db::NO_DAY, 1}}));
    EXPECT_TRUE(db::review_days_usable(conn)) << "an empty time is no activity, not a broken one";
    add_review(conn, a, {.reviewed_at = "last Tuesday", .rating = "good"});
    // The shared check does not fit here, since it expects usable days. The counts still agree:
    // the broken time has its own day value on both sides.
    EXPECT_EQ(_stored(conn), _recount(conn));
    EXPECT_FALSE(db::review_days_usable(conn)) << "pages count from the reviews and report the broken time";
    EXPECT_THROW(stats::_activity_dates(conn), BadTimestamp);
}

// The triggers need nothing of the app: a plain connection (as an outside SQLite shell
// opens) writes reviews of every kind of time, and the totals follow, also at an offset
// that moves the day and for times before 1970.
TEST_F(ReviewTotals, FollowAnOutsideConnection) {
    conn.commit();
    set_local_tz_for_tests(-5 * 3600);
    // True means that the days were recounted. It has to happen before the writes below, which are
    // counted at the offset stored by then.
    ASSERT_TRUE(db::rezone_review_days(conn));
    {
        db::Connection outside(conn.path());
        // The list mixes offsets, fractions and broken texts. One second before 1970 at -5 h is
        // -18001 seconds, where division toward zero would give day 0 and not -1. The word now is
        // one that SQLite's own date functions accept as a time.
        for (const char* at : {"2026-03-01T03:30:00+00:00", "2026-03-01T23:30:00-02:00", "2026-03-03T08:00:00",
                               "2026-03-03T09:00:00.75Z", "1969-12-31T23:59:59+00:00", "", "now", "2026-03-0"})
            outside.execute("INSERT INTO reviews (problem_id, reviewed_at, rating) VALUES (?, ?, 'good')", {a, at});
        outside.execute("DELETE FROM reviews WHERE reviewed_at = '2026-03-03T08:00:00'");
        outside.commit();
    }
    EXPECT_EQ(_stored(conn), _recount(conn));
}

TEST_F(ReviewTotals, ANewOffsetIsRecountedAtStart) {
    // An hour apart across midnight UTC: two days at offset 0, but 08:30 and 09:30 of March 2 at
    // +09:00.
    add_review(conn, a, {.reviewed_at = "2026-03-01T23:30:00+00:00"});
    add_review(conn, a, {.reviewed_at = "2026-03-02T00:30:00+00:00"});
    conn.commit();
    set_local_tz_for_tests(9 * 3600);
    EXPECT_FALSE(db::review_days_usable(conn)) << "kept at UTC, read at +09:00";
    // The dates are right even before the recount, because unusable day totals are passed over.
    EXPECT_EQ(stats::_activity_dates(conn), stats::_count_activity_dates(conn)) << "counted from the reviews";
    EXPECT_TRUE(db::rezone_review_days(conn));
    EXPECT_FALSE(db::rezone_review_days(conn)) << "nothing to do the second time";
    expect_exact("the recount at +09:00");
    const Date march2 = Date::from_ymd(2026, 3, 2);
    EXPECT_EQ(_stored(conn).days, (std::map<int64_t, int64_t>{{march2.days, 2}}));
}

TEST_F(ReviewTotals, TheMigrationCountsWhatIsThere) {
    add_review(conn, a, {.reviewed_at = "2026-03-01T10:00:00+00:00", .rating = "again", .failure_reason = "x"});
    add_review(conn, b, {.reviewed_at = "2026-03-02T10:00:00+00:00", .rating = "good"});
    // Taken while the triggers still work: one review for each problem.
    const Totals before = _stored(conn);
    // A file of the version before: no totals yet.
    conn.execute_script(
        "DROP TRIGGER reviews_totals_insert; DROP TRIGGER reviews_totals_delete; DROP TRIGGER reviews_totals_update;"
        "DROP TABLE review_totals; DROP TABLE review_days; DROP TABLE review_days_zone;"
        "DROP TABLE failure_reason_totals;");
    // One version lower makes the next open run the last migration again.
    conn.execute("PRAGMA user_version = " + std::to_string(db::SCHEMA_VERSION - 1));
    conn.commit();
    // No trigger exists at this point, so only the migration can count this review.
    add_review(conn, a, {.reviewed_at = "2026-03-03T10:00:00+00:00", .rating = "hard"});
    conn.commit();

    db::Connection upgraded = data.connect();
    EXPECT_EQ(upgraded.scalar("PRAGMA user_version").as_int(), db::SCHEMA_VERSION);
    EXPECT_EQ(_stored(upgraded), _recount(upgraded));
    // Problem a had 1 review in the snapshot and has 2 now, which shows that the uncounted one was
    // found.
    EXPECT_EQ(std::get<0>(_stored(upgraded).problems[a]), std::get<0>(before.problems.at(a)) + 1);
}

}  // namespace
