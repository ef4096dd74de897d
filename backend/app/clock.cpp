/*
 * Converts between day counts, wall-clock microseconds and ISO 8601 text, and supplies the current
 * time. A Date counts days from 1970-01-01; a DateTime holds wall time in microseconds with an
 * optional offset in seconds, and its calendar fields are computed on request. Parsing and writing
 * rest on the same civil-calendar functions. The current time and the local offset come from the
 * machine unless a test has replaced them through the globals below.
 */
#include "app/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace drillwise {

namespace {

// Howard Hinnant's civil-calendar conversions (proleptic Gregorian).
int64_t _days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last.
    // For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
    // - 719468 is 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 to round down; yoe then
    // stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March as 0, and (153 * month + 2) / 5 gives the days before that month: 31
    // for April, 306 for January.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
    int y;
    int m;
    int d;
};

Civil _civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. On the last day of an era, doe 146096, this
    // is (146096 - 100 + 4 - 1) / 365 = 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the calendar year they belong to, undoing the shift in
    // _days_from_civil.
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Rounds down where C++ rounds toward zero: -1 divided by 7 gives -1, not 0. Times before 1970
// depend on it. `b` must not be 0.
int64_t _floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// For a positive `b` the result lies within 0 to b - 1: -1 modulo 7 is 6.
int64_t _floor_mod(int64_t a, int64_t b) { return a - _floor_div(a, b) * b; }

bool _leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be within 1 to 12, since it indexes the table.
int _days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && _leap(y) ? 29 : days[m - 1];
}

// Reads exactly n ASCII digits at s[pos], advancing pos.
bool _digits(std::string_view s, size_t& pos, int n, int& out) {
    // On failure neither `pos` nor `out` has changed.
    if (pos + n > s.size()) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    pos += n;
    return true;
}

std::mutex g_clock_mutex;
std::function<DateTime()> g_test_clock;  // guarded by g_clock_mutex
std::atomic<bool> g_tz_overridden{false};
std::atomic<int32_t> g_tz_override{0};

// The offset is taken at the first call and then kept, so a later daylight saving change is not
// seen by a running process.
int32_t _machine_offset_at_start() {
    static const int32_t offset = [] {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        return static_cast<int32_t>(local.tm_gmtoff);
    }();
    return offset;
}

}  // namespace

// ---- Date ---------------------------------------------------------------------------

int Date::year() const { return _civil_from_days(days).y; }
int Date::month() const { return _civil_from_days(days).m; }
int Date::day() const { return _civil_from_days(days).d; }
// Monday is 0 and Sunday 6: day 0, a Thursday, gives 3.
int Date::weekday() const { return static_cast<int>(_floor_mod(days + 3, 7)); }  // 1970-01-01 was a Thursday

Date Date::from_ymd(int y, int m, int d) { return Date{_days_from_civil(y, m, d)}; }

std::string Date::iso() const {
    Civil c = _civil_from_days(days);
    // Other years do not fit the four digit positions written below.
    if (c.y < 0 || c.y > 9999) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.y, c.m, c.d);
        return buf;
    }
    // Written by hand: pages write hundreds of dates (a year of heat map squares).
    std::string out = "0000-00-00";
    out[0] = char('0' + c.y / 1000);
    out[1] = char('0' + c.y / 100 % 10);
    out[2] = char('0' + c.y / 10 % 10);
    out[3] = char('0' + c.y % 10);
    out[5] = char('0' + c.m / 10);
    out[6] = char('0' + c.m % 10);
    out[8] = char('0' + c.d / 10);
    out[9] = char('0' + c.d % 10);
    return out;
}

// ---- DateTime -----------------------------------------------------------------------

Date DateTime::date() const { return Date{_floor_div(wall_us, US_PER_DAY)}; }
// The floor modulus keeps fields right before 1970: a wall_us of -1 reads as 23:59:59.999999 of
// the day before.
int DateTime::hour() const { return static_cast<int>(_floor_mod(wall_us, US_PER_DAY) / (3600 * US_PER_SECOND)); }
int DateTime::minute() const { return static_cast<int>(_floor_mod(wall_us, 3600 * US_PER_SECOND) / (60 * US_PER_SECOND)); }
int DateTime::second() const { return static_cast<int>(_floor_mod(wall_us, 60 * US_PER_SECOND) / US_PER_SECOND); }
int DateTime::microsecond() const { return static_cast<int>(_floor_mod(wall_us, US_PER_SECOND)); }

DateTime DateTime::at_midnight(Date d, std::optional<int32_t> offset_s) {
    return DateTime{d.days * US_PER_DAY, offset_s};
}

// Accepts a date alone or a date with at least hours and minutes; seconds, a fraction and an
// offset may follow. `pos` moves from left to right, and each read of s[pos] is preceded by a
// bounds check.
std::optional<DateTime> parse_iso(std::string_view s) {
    size_t pos = 0;
    int y, mo, d;
    if (!_digits(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-' || !_digits(s, pos, 2, mo) ||
        pos >= s.size() || s[pos++] != '-' || !_digits(s, pos, 2, d))
        return std::nullopt;
    // The month is tested first because _days_in_month needs it in range.
    if (mo < 1 || mo > 12 || d < 1 || d > _days_in_month(y, mo) || y < 1) return std::nullopt;
    int64_t wall = _days_from_civil(y, mo, d) * US_PER_DAY;
    std::optional<int32_t> offset;
    if (pos < s.size()) {
        if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
        ++pos;
        int hh, mm, ss = 0;
        if (!_digits(s, pos, 2, hh) || pos >= s.size() || s[pos++] != ':' || !_digits(s, pos, 2, mm))
            return std::nullopt;
        int64_t frac_us = 0;
        if (pos < s.size() && s[pos] == ':') {
            ++pos;
            if (!_digits(s, pos, 2, ss)) return std::nullopt;
            if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
                ++pos;
                size_t start = pos;
                // The first digit is worth 100000 microseconds, so ".25" gives 200000 + 50000.
                // After six digits the scale is 0 and further digits are skipped, which cuts off
                // and does not round.
                int64_t scale = 100000;
                while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                    if (scale > 0) {
                        frac_us += (s[pos] - '0') * scale;
                        scale /= 10;
                    }
                    ++pos;
                }
                if (pos == start) return std::nullopt;
            }
        }
        if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
        wall += ((hh * 60 + mm) * 60 + ss) * US_PER_SECOND + frac_us;
        if (pos < s.size()) {
            char sign = s[pos];
            if (sign == 'Z' || sign == 'z') {
                ++pos;
                // An offset of 0 is not the same as none: text without an offset leaves it as
                // nullopt.
                offset = 0;
            } else if (sign == '+' || sign == '-') {
                ++pos;
                int oh, om = 0, os = 0;
                // Takes +05, +0530, +05:30 and +05:30:15. Seconds need the colons: "+053015"
                // leaves two digits over and fails at the final length check.
                if (!_digits(s, pos, 2, oh)) return std::nullopt;
                if (pos < s.size() && s[pos] == ':') {
                    ++pos;
                    if (!_digits(s, pos, 2, om)) return std::nullopt;
                    if (pos < s.size() && s[pos] == ':') {
                        ++pos;
                        if (!_digits(s, pos, 2, os)) return std::nullopt;
                    }
                } else if (pos < s.size()) {
                    if (!_digits(s, pos, 2, om)) return std::nullopt;
                }
                if (oh > 23 || om > 59 || os > 59) return std::nullopt;
                int32_t off = (oh * 60 + om) * 60 + os;
                // The sign applies to the whole sum, so -05:30 is -19800 seconds.
                offset = sign == '-' ? -off : off;
            } else {
                return std::nullopt;
            }
        }
    }
    if (pos != s.size()) return std::nullopt;
    return DateTime{wall, offset};
}

DateTime parse_iso_strict(std::string_view text) {
    auto dt = parse_iso(text);
    if (!dt) throw BadTimestamp("Invalid isoformat string: '" + std::string(text) + "'");
    return *dt;
}

// Leaves out the fraction when it is zero and the offset when there is none. A fraction is written
// with six digits: 1500 microseconds become ".001500".
std::string to_iso(const DateTime& dt) {
    // Written by hand rather than with snprintf: a replay writes one per review and a
    // sync one per submission, and vfprintf took a quarter of a seeded replay.
    std::string out = dt.date().iso();
    char buf[24];
    auto two = [&buf](size_t at, int v) {
        buf[at] = char('0' + v / 10);
        buf[at + 1] = char('0' + v % 10);
    };
    buf[0] = 'T';
    two(1, dt.hour());
    buf[3] = ':';
    two(4, dt.minute());
    buf[6] = ':';
    two(7, dt.second());
    size_t n = 9;
    if (int us = dt.microsecond(); us != 0) {
        buf[n++] = '.';
        for (int div = 100'000; div > 0; div /= 10) buf[n++] = char('0' + us / div % 10);
    }
    // The time must be appended now, because the offset is written into the same buffer.
    out.append(buf, n);
    if (dt.offset_s) {
        int32_t off = *dt.offset_s;
        const char sign = off < 0 ? '-' : '+';
        off = off < 0 ? -off : off;
        if (off >= 100 * 3600) {
            // Beyond two digits of hours, which no parsed offset reaches.
            if (off % 60 != 0)
                std::snprintf(buf, sizeof buf, "%c%02d:%02d:%02d", sign, off / 3600, off / 60 % 60, off % 60);
            else
                std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 3600, off / 60 % 60);
            return out + buf;
        }
        buf[0] = sign;
        two(1, off / 3600);
        buf[3] = ':';
        two(4, off / 60 % 60);
        n = 6;
        if (off % 60 != 0) {
            buf[6] = ':';
            two(7, off % 60);
            n = 9;
        }
        out.append(buf, n);
    }
    return out;
}

DateTime to_utc(const DateTime& dt) { return DateTime{dt.utc_us(), 0}; }

DateTime to_offset(const DateTime& dt, int32_t offset_s) {
    // Wall time is UTC plus the offset: 12:00 UTC at 19800 seconds becomes 17:30, the same
    // instant.
    return DateTime{dt.utc_us() + int64_t(offset_s) * US_PER_SECOND, offset_s};
}

// ---- the process clock --------------------------------------------------------------

DateTime now_utc() {
    {
        std::lock_guard lock(g_clock_mutex);
        // The test clock runs while the lock is held, so it must not call now_utc or
        // set_clock_for_tests itself.
        if (g_test_clock) return to_utc(g_test_clock());
    }
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return DateTime::from_utc_us(us);
}

int32_t local_tz() {
    if (g_tz_overridden.load()) return g_tz_override.load();
    return _machine_offset_at_start();
}

// An empty function brings back the system clock.
void set_clock_for_tests(std::function<DateTime()> clock) {
    std::lock_guard lock(g_clock_mutex);
    g_test_clock = std::move(clock);
}

void set_local_tz_for_tests(std::optional<int32_t> offset_s) {
    // The value is stored before the flag, so a thread that sees the override switched on also
    // reads its offset. With nullopt only the flag is cleared.
    if (offset_s) g_tz_override.store(*offset_s);
    g_tz_overridden.store(offset_s.has_value());
}

}  // namespace drillwise
