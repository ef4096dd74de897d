#include "app/scheduler/localtime.h"

#include <cstdio>

#include "app/numbers.h"
#include "app/scheduler/plan_settings.h"

namespace drillwise::scheduler {

namespace {

constexpr const char* _MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Ordinary blanks only; a study-days part such as " 3 " is a number, "3a" is not.
bool _is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view _trim(std::string_view s) {
    while (!s.empty() && _is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && _is_blank(s.back())) s.remove_suffix(1);
    return s;
}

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

const char* month_abbr(int month) { return month >= 1 && month <= 12 ? _MONTHS[month - 1] : ""; }

std::string fmt_local(const std::optional<std::string>& text, bool with_time) {
    auto dt = _parse_dt(text);
    if (!dt) return "—";
    DateTime local = to_offset(*dt, local_tz());
    Date d = local.date();
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%s %d, %d", month_abbr(d.month()), d.day(), d.year());
    if (with_time) {
        int h12 = local.hour() % 12;
        if (h12 == 0) h12 = 12;
        std::snprintf(buf + n, sizeof buf - n, " %d:%02d %s", h12, local.minute(), local.hour() < 12 ? "AM" : "PM");
    }
    return buf;
}

std::set<int> study_days_set(const Settings& settings) {
    std::string text = text_setting(settings, "study_days");
    std::set<int> days;
    std::string_view rest(text);
    while (true) {
        size_t comma = rest.find(',');
        std::string_view part = _trim(rest.substr(0, comma));
        if (!part.empty()) {
            auto v = parse_int(part);
            if (!v) return {0, 1, 2, 3, 4, 5};
            // Out-of-range numbers are kept (they never match a weekday); the clamp only
            // keeps absurd values from overflowing int.
            days.insert(*v < -1'000'000 ? -1'000'000 : *v > 1'000'000 ? 1'000'000 : int(*v));
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return days;
}

int64_t count_active_days(Date start, Date end, const std::set<int>& weekdays) {
    if (end <= start) return 0;
    int64_t span = end.days - start.days;
    int per_week = 0;
    for (int w = 0; w < 7; ++w) per_week += weekdays.count(w) ? 1 : 0;
    int64_t count = (span / 7) * per_week;
    int first = start.weekday();
    for (int64_t k = 0; k < span % 7; ++k) count += weekdays.count(int((first + k) % 7)) ? 1 : 0;
    return count;
}

}  // namespace drillwise::scheduler
