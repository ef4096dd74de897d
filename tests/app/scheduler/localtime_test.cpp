// Local dates, the short date texts, and the study-day calendar, east and west of UTC.
#include "app/scheduler/localtime.h"
#include "app/scheduler/plan_settings.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace drillwise::scheduler {
namespace {

using drillwise::testing::FixedClock;
using drillwise::testing::iso;

constexpr int32_t EAST = 9 * 3600;    // UTC+09:00
constexpr int32_t WEST = -7 * 3600;   // UTC-07:00

// The rows cover both edges of the twelve-hour clock, where hour 0 prints as 12 AM and hour 12 as
// 12 PM, and offsets that move the date. In the last row 23:00 at -05:00 is 04:00 UTC on January
// 1, which at UTC-07:00 is 9 PM on December 31, so the offset in the text and the local offset
// both have to be applied.
TEST(LocalTime, FmtLocalShowsTheLocalDateAndTwelveHourClock) {
    struct Case {
        int32_t tz;
        const char* text;
        const char* date;
        const char* date_time;
    } cases[] = {
        {0, "2026-03-01T21:05:00+00:00", "Mar 1, 2026", "Mar 1, 2026 9:05 PM"},
        {0, "2026-03-01T00:07:00+00:00", "Mar 1, 2026", "Mar 1, 2026 12:07 AM"},
        {0, "2026-03-01T12:00:00+00:00", "Mar 1, 2026", "Mar 1, 2026 12:00 PM"},
        {0, "2026-03-01T21:05:00", "Mar 1, 2026", "Mar 1, 2026 9:05 PM"},  // no offset: UTC
        {EAST, "2026-03-01T21:05:00+00:00", "Mar 2, 2026", "Mar 2, 2026 6:05 AM"},
        {WEST, "2026-03-01T03:30:00+00:00", "Feb 28, 2026", "Feb 28, 2026 8:30 PM"},
        {WEST, "2026-12-31T23:00:00-05:00", "Dec 31, 2026", "Dec 31, 2026 9:00 PM"},
    };
    for (const auto& c : cases) {
        FixedClock clock(iso("2026-03-01T00:00:00+00:00"), c.tz);
        EXPECT_EQ(fmt_local(std::string(c.text)), c.date) << c.text << " tz " << c.tz;
        EXPECT_EQ(fmt_local(std::string(c.text), true), c.date_time) << c.text << " tz " << c.tz;
    }
    // A missing date gives a dash for null and empty text alike, while text that is no timestamp
    // throws instead of being shown as a dash.
    EXPECT_EQ(fmt_local(std::nullopt), "—");
    EXPECT_EQ(fmt_local(std::string()), "—");
    EXPECT_THROW(fmt_local(std::string("yesterday")), BadTimestamp);
}

TEST(LocalTime, ParseDtTakesNullAndEmptyAsNothingAndRejectsOtherText) {
    EXPECT_FALSE(_parse_dt(std::optional<std::string>()).has_value());
    EXPECT_FALSE(_parse_dt("").has_value());
    // Text without an offset is taken as UTC, whereas an explicit +02:00 is subtracted, so 09:00
    // becomes 07:00 UTC.
    EXPECT_EQ(_parse_dt("2026-03-01T09:00:00")->utc_us(), iso("2026-03-01T09:00:00+00:00").utc_us());
    EXPECT_EQ(_parse_dt("2026-03-01T09:00:00+02:00")->utc_us(), iso("2026-03-01T07:00:00+00:00").utc_us());
    EXPECT_THROW(_parse_dt("not a time"), BadTimestamp);
}

TEST(LocalTime, LocalDayBoundariesFollowTheFixedOffset) {
    const Date june1 = Date::from_ymd(2026, 6, 1);
    {
        FixedClock clock(iso("2026-06-01T00:00:00+00:00"), EAST);
        EXPECT_EQ(local_midnight_iso(june1), "2026-05-31T15:00:00+00:00");
        // The end of a day is its last whole second, not the next midnight: 23:59:59 at UTC+09:00
        // is 14:59:59 UTC. The two checks below fall on either side of that second.
        EXPECT_EQ(to_iso(to_utc(_end_of_today(june1))), "2026-06-01T14:59:59+00:00");
        EXPECT_EQ(local_date(iso("2026-06-01T14:59:59+00:00")), june1);
        EXPECT_EQ(local_date(iso("2026-06-01T15:00:00+00:00")), Date::from_ymd(2026, 6, 2));
    }
    {
        FixedClock clock(iso("2026-06-01T00:00:00+00:00"), WEST);
        EXPECT_EQ(local_midnight_iso(june1), "2026-06-01T07:00:00+00:00");
        EXPECT_EQ(to_iso(to_utc(_end_of_today(june1))), "2026-06-02T06:59:59+00:00");
        EXPECT_EQ(to_iso(to_utc(local_noon(june1))), "2026-06-01T19:00:00+00:00");
    }
}

TEST(LocalTime, WinFmtLeavesFormatsAloneOffWindows) { EXPECT_EQ(win_fmt("%b %-d, %Y %-I:%M %p"), "%b %-d, %Y %-I:%M %p"); }

// Blank parts are skipped, but one part that is no whole number discards the entire setting in
// favour of Monday to Saturday. Numbers outside 0 to 6 are kept in the set, so code that uses it
// must tolerate them.
TEST(StudyDays, SettingIsReadPartByPart) {
    const std::set<int> mon_to_sat = {0, 1, 2, 3, 4, 5};
    struct Case {
        const char* value;
        std::set<int> days;
    } cases[] = {
        {"0,1,2,3,4,5", mon_to_sat},
        {"", {}},
        {" , ,", {}},
        {" 6 , 0,,", {0, 6}},
        {"1,x,3", mon_to_sat},
        {"1,2.5", mon_to_sat},
        {"7,-1,3", {-1, 3, 7}},
        {"+2", {2}},
    };
    for (const auto& c : cases) EXPECT_EQ(study_days_set({{"study_days", c.value}}), c.days) << c.value;
    // A missing key differs from an empty value: the first gives the default days, the second
    // gives no study day at all.
    EXPECT_EQ(study_days_set({}), mon_to_sat) << "a missing key reads as its default";
}

TEST(StudyDays, CountActiveDaysExcludesTheEndDate) {
    const std::set<int> mon_to_sat = {0, 1, 2, 3, 4, 5};
    // Monday June 1 up to (not including) June 16: 15 days, two of them Sundays.
    EXPECT_EQ(count_active_days(Date::from_ymd(2026, 6, 1), Date::from_ymd(2026, 6, 16), mon_to_sat), 13);
    // An empty span and a reversed one both count zero, never a negative number.
    EXPECT_EQ(count_active_days(Date::from_ymd(2026, 6, 1), Date::from_ymd(2026, 6, 1), mon_to_sat), 0);
    EXPECT_EQ(count_active_days(Date::from_ymd(2026, 6, 5), Date::from_ymd(2026, 6, 1), mon_to_sat), 0);

    // The constant-time count agrees with walking the days, for every start weekday,
    // span and a few weekday sets (including numbers that are no weekday).
    const std::set<int> sets[] = {{}, {6}, {0, 2, 4}, mon_to_sat, {0, 1, 2, 3, 4, 5, 6}, {3, 9, -2}};
    for (const auto& days : sets)
        for (int start = 0; start < 7; ++start)
            for (int span = 0; span < 40; ++span) {
                // June 1, 2026 is a Monday, so `start` equals the weekday number of the first day.
                // Spans up to 39 days cover five full weeks plus each possible remainder.
                Date a = Date::from_ymd(2026, 6, 1 + start);
                Date b{a.days + span};
                int64_t walked = 0;
                // Walking only ever meets real weekdays, so the 9 and -2 in the last set must add
                // nothing to the fast count either.
                for (Date d = a; d < b; d.days++) walked += days.count(d.weekday());
                ASSERT_EQ(count_active_days(a, b, days), walked) << "start " << start << " span " << span;
            }
}

}  // namespace
}  // namespace drillwise::scheduler
