/*
 * Checks how ISO 8601 text is read and written back, how offsets move a time, and how dates are
 * counted in days from 1970-01-01. The last test replaces the clock and the local offset, which
 * other code in the process shares, and puts both back before it ends.
 */
#include "app/clock.h"

#include <gtest/gtest.h>

using namespace drillwise;

TEST(Clock, ParsesAndWritesIsoForms) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A fraction is written with six digits or not at all, and further digits are cut, not
    // rounded: .1234567 gives .123456. A missing offset stays missing, while Z becomes +00:00. The
    // 1969 row lies before the epoch, where its fraction must still come out as .500000.
    const Case cases[] = {
        {"2026-03-01", "2026-03-01T00:00:00"},
        {"2026-03-01T09:15", "2026-03-01T09:15:00"},
        {"2026-03-01 09:15:07", "2026-03-01T09:15:07"},
        {"2026-03-01T09:15:00.25+00:00", "2026-03-01T09:15:00.250000+00:00"},
        {"2026-03-01T09:15:00.1234567Z", "2026-03-01T09:15:00.123456+00:00"},
        {"2026-03-01T09:15:00-05:30", "2026-03-01T09:15:00-05:30"},
        {"2026-03-01T09:15:00+0200", "2026-03-01T09:15:00+02:00"},
        {"2024-02-29T23:59:59.000001+14:00", "2024-02-29T23:59:59.000001+14:00"},
        {"1969-12-31T23:59:59.5+00:00", "1969-12-31T23:59:59.500000+00:00"},
        {"0042-07-08T00:00:00.000120-03:04:05", "0042-07-08T00:00:00.000120-03:04:05"},
    };
    for (const auto& c : cases) {
        auto dt = parse_iso(c.in);
        ASSERT_TRUE(dt) << c.in;
        EXPECT_EQ(to_iso(*dt), c.out) << c.in;
    }
}

TEST(Clock, RefusesMalformedText) {
    for (const char* bad : {"", "2026", "2026-3-01", "2026-02-30", "2026-13-01", "2026-03-01T24:00",
                            "2026-03-01T09", "2026-03-01T09:15:00+", "2026-03-01T09:15:00.", "2026-03-01x",
                            "2026-03-01T09:15:00 +00:00", "not a date"}) {
        EXPECT_FALSE(parse_iso(bad)) << bad;
    }
    EXPECT_THROW(parse_iso_strict("yesterday"), BadTimestamp);
}

TEST(Clock, InstantsAndOffsets) {
    auto naive = *parse_iso("2026-03-01T09:00:00");
    auto utc = *parse_iso("2026-03-01T09:00:00+00:00");
    auto east = *parse_iso("2026-03-01T11:00:00+02:00");
    EXPECT_EQ(naive, utc);  // a reading without an offset counts as UTC
    EXPECT_EQ(east, utc);
    EXPECT_EQ(to_iso(to_utc(naive)), "2026-03-01T09:00:00+00:00");
    EXPECT_EQ(to_iso(to_utc(east)), "2026-03-01T09:00:00+00:00");
    // Offsets are in seconds. The 100-hour one below moves 09:00 on 1 March by four days, four
    // hours and seven seconds, to 13:00:07 on 5 March.
    EXPECT_EQ(to_iso(to_offset(utc, -5 * 3600)), "2026-03-01T04:00:00-05:00");
    // An offset no text can carry is still written whole.
    EXPECT_EQ(to_iso(to_offset(utc, 100 * 3600 + 7)), "2026-03-05T13:00:07+100:00:07");
    // Local date of a late-evening UTC time east of UTC is the next day.
    EXPECT_EQ(to_offset(*parse_iso("2026-03-01T23:30:00+00:00"), 3600).date().iso(), "2026-03-02");
}

TEST(Clock, CalendarArithmetic) {
    EXPECT_EQ(Date::from_ymd(1970, 1, 1).days, 0);
    EXPECT_EQ(Date::from_ymd(2026, 12, 15).weekday(), 1);  // a Tuesday
    // Monday counts as 0, so this Wednesday is 2. It is day -1, where a plain remainder could turn
    // negative.
    EXPECT_EQ(Date::from_ymd(1969, 12, 31).weekday(), 2);
    Date d{Date::from_ymd(2024, 2, 28).days + 1};
    EXPECT_EQ(d.iso(), "2024-02-29");
    EXPECT_EQ((Date{d.days + 1}).iso(), "2024-03-01");
}

TEST(Clock, TestClockAndOffsetOverride) {
    set_clock_for_tests([] { return *parse_iso("2026-01-02T03:04:05+02:00"); });
    EXPECT_EQ(to_iso(now_utc()), "2026-01-02T01:04:05+00:00");
    // Passing nullptr brings the real clock back, which the year check below confirms.
    set_clock_for_tests(nullptr);
    EXPECT_GT(now_utc().date().year(), 2020);
    set_local_tz_for_tests(-7 * 3600);
    EXPECT_EQ(local_tz(), -7 * 3600);
    set_local_tz_for_tests(std::nullopt);
}
