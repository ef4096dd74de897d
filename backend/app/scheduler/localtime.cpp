/*
 * Converts between timestamps and the process's one local offset, and formats the results for
 * display. Stored text is parsed, then shifted to local_tz(), and only then are its date and clock
 * fields read. In the other direction a local day starts as midnight at that offset, which is then
 * moved forward or converted to UTC. The offset is fixed, so adding seconds to midnight gives the
 * wanted wall time without a daylight saving shift.
 */
#include "app/scheduler/localtime.h"

#include <cstdio>

#include "app/numbers.h"

namespace drillwise::scheduler {

namespace {

constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};


}  // namespace

std::string win_fmt(std::string_view fmt) {
#ifdef _WIN32
    std::string out(fmt);
    for (size_t i = 0; (i = out.find("%-", i)) != std::string::npos; i += 2) out[i + 1] = '#';
    return out;
#else
    return std::string(fmt);
#endif
}

std::optional<DateTime> _parse_dt(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return parse_iso_strict(text);
}

std::optional<DateTime> _parse_dt(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return _parse_dt(std::string_view(*text));
}

Date local_date(const DateTime& dt) { return to_offset(dt, local_tz()).date(); }

std::string local_midnight_iso(Date day) { return to_iso(to_utc(DateTime::at_midnight(day, local_tz()))); }

DateTime _end_of_today(Date today) {
    DateTime t = DateTime::at_midnight(today, local_tz());
    t.wall_us += (86'400 - 1) * US_PER_SECOND;
    return t;
}

DateTime local_noon(Date day) {
    DateTime t = DateTime::at_midnight(day, local_tz());
    t.wall_us += 12 * 3600 * US_PER_SECOND;
    return t;
}

const char* month_abbr(int month) { return month >= 1 && month <= 12 ? MONTHS[month - 1] : ""; }

std::string fmt_date(Date d) {
    // Written by hand rather than with snprintf: long lists format hundreds of dates.
    std::string out = month_abbr(d.month());
    out += ' ';
    out += std::to_string(d.day());
    out += ", ";
    out += std::to_string(d.year());
    return out;
}

std::string fmt_local(const std::optional<std::string>& text, bool with_time) {
    auto dt = _parse_dt(text);
    if (!dt) return "—";
    DateTime local = to_offset(*dt, local_tz());
    Date d = local.date();
    std::string out = fmt_date(d);
    if (with_time) {
        // Hours 0 and 12 both leave 0, shown as 12: 00:05 reads 12:05 AM and 12:05 reads 12:05 PM.
        int h12 = local.hour() % 12;
        if (h12 == 0) h12 = 12;
        out += ' ';
        out += std::to_string(h12);
        out += ':';
        out += static_cast<char>('0' + local.minute() / 10);
        out += static_cast<char>('0' + local.minute() % 10);
        out += local.hour() < 12 ? " AM" : " PM";
    }
    return out;
}

int64_t count_active_days(Date start, Date end, const std::set<int>& weekdays) {
    if (end <= start) return 0;
    int64_t span = end.days - start.days;
    int per_week = 0;
    // Testing 0 to 6 instead of taking the set's size ignores numbers that are no weekday.
    for (int w = 0; w < 7; ++w) per_week += weekdays.count(w) ? 1 : 0;
    // Each full week holds every weekday once, so only the remaining days are walked. With 17 days
    // and three active weekdays, two weeks give 6, then three days are tested from the start's
    // weekday.
    int64_t count = (span / 7) * per_week;
    int first = start.weekday();
    for (int64_t k = 0; k < span % 7; ++k) count += weekdays.count(int((first + k) % 7)) ? 1 : 0;
    return count;
}

}  // namespace drillwise::scheduler
