// Date-times as the system stores and compares them: ISO 8601 text read by one parser,
// written in one form, plus the process clock that tests can fix.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace drillwise {

constexpr int64_t US_PER_SECOND = 1'000'000;
constexpr int64_t US_PER_DAY = 86'400 * US_PER_SECOND;

// A calendar date as days since 1970-01-01 (negative before it).
struct Date {
    int64_t days = 0;

    int year() const;
    int month() const;  // 1..12
    int day() const;    // 1..31
    // 0 = Monday .. 6 = Sunday.
    int weekday() const;
    static Date from_ymd(int y, int m, int d);
    // "YYYY-MM-DD".
    std::string iso() const;
    auto operator<=>(const Date&) const = default;
};

// A wall-clock reading with an optional UTC offset. Without an offset the reading is
// "naive"; the system treats naive readings as UTC wherever it needs an instant.
struct DateTime {
    int64_t wall_us = 0;             // microseconds since 1970-01-01T00:00 on this wall clock
    std::optional<int32_t> offset_s;  // seconds east of UTC; nullopt means no offset

    // The instant, taking a naive reading as UTC.
    int64_t utc_us() const { return wall_us - int64_t(offset_s.value_or(0)) * US_PER_SECOND; }
    bool has_offset() const { return offset_s.has_value(); }
    Date date() const;  // the wall-clock date
    int hour() const;
    int minute() const;
    int second() const;
    int microsecond() const;

    static DateTime from_utc_us(int64_t us) { return DateTime{us, 0}; }
    // Midnight at the start of `d` on a clock with the given offset.
    static DateTime at_midnight(Date d, std::optional<int32_t> offset_s);
};

// Instant comparisons (naive readings count as UTC).
inline bool operator<(const DateTime& a, const DateTime& b) { return a.utc_us() < b.utc_us(); }
inline bool operator>(const DateTime& a, const DateTime& b) { return b < a; }
inline bool operator<=(const DateTime& a, const DateTime& b) { return !(b < a); }
inline bool operator>=(const DateTime& a, const DateTime& b) { return !(a < b); }
inline bool operator==(const DateTime& a, const DateTime& b) { return a.utc_us() == b.utc_us(); }

// Raised where a stored timestamp must parse and does not.
struct BadTimestamp : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads "YYYY-MM-DD[(T| )HH:MM[:SS[.fraction]]][Z|±HH:MM[:SS]|±HHMM]". A fraction is
// kept to microseconds (longer ones are cut). Returns nullopt for anything else.
std::optional<DateTime> parse_iso(std::string_view text);
// As parse_iso, but raises BadTimestamp naming the text.
DateTime parse_iso_strict(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS[.ffffff][+HH:MM]": the fraction only when non-zero, the offset
// only when present ("+00:00" for UTC).
std::string to_iso(const DateTime& dt);

// A naive reading gets offset 0 unchanged; a reading with an offset is moved to UTC.
DateTime to_utc(const DateTime& dt);
// The same instant on a clock with the given offset (a naive reading counts as UTC).
DateTime to_offset(const DateTime& dt, int32_t offset_s);

// ---- the process clock -------------------------------------------------------------

// The current instant in UTC (offset 0). Production code reads the wall clock only here.
DateTime now_utc();
// The machine's UTC offset when the process started, used as a fixed offset for every
// local date and time the system shows.
int32_t local_tz();

// Test hooks: fix the clock or the local offset; an empty function restores the real clock.
void set_clock_for_tests(std::function<DateTime()> clock);
void set_local_tz_for_tests(std::optional<int32_t> offset_s);

}  // namespace drillwise
