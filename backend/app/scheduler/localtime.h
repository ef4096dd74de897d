// Local time as every page and report shows it: the process's fixed LOCAL_TZ offset
// (clock.h, local_tz()), lenient reading of stored timestamps, the short date texts of
// the pages, and the weekday calendar that paces new problems.
//
// Every function here is pure apart from reading local_tz(); all are safe to call from
// any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/clock.h"

namespace drillwise::scheduler {

// On Windows every "%-" of a strftime-style format (the no-leading-zero flag, as in
// "%-d") becomes "%#"; elsewhere the format is returned unchanged.
std::string win_fmt(std::string_view fmt);

// A stored timestamp: null or empty text gives nullopt; otherwise the ISO 8601 text
// parsed (a text without an offset keeps no offset and counts as UTC wherever an
// instant is needed). Raises BadTimestamp naming the text when it is not ISO 8601.
std::optional<DateTime> _parse_dt(const std::optional<std::string>& text);
std::optional<DateTime> _parse_dt(std::string_view text);
inline std::optional<DateTime> _parse_dt(const std::string& text) { return _parse_dt(std::string_view(text)); }
inline std::optional<DateTime> _parse_dt(const char* text) { return _parse_dt(std::string_view(text)); }

// The calendar date of `dt` shifted to LOCAL_TZ (a reading without offset counts as UTC).
Date local_date(const DateTime& dt);

// 00:00 of `day` at LOCAL_TZ, converted to UTC and written as stored timestamps are
// (e.g. "2026-03-01T05:00:00+00:00" west of UTC); queries compare it with stored text.
std::string local_midnight_iso(Date day);

// 23:59:59 of `today` at LOCAL_TZ: a card due at or before it is due today.
DateTime _end_of_today(Date today);

// 12:00 of `day` at LOCAL_TZ.
DateTime local_noon(Date day);

// "—" for null or empty text; otherwise the local date as "Mar 1, 2026", and with
// `with_time` also the local 12-hour time, "Mar 1, 2026 9:05 PM". Raises BadTimestamp
// when the text is not ISO 8601.
std::string fmt_local(const std::optional<std::string>& text, bool with_time = false);
// A local date as fmt_local writes it without the time: "Mar 1, 2026".
std::string fmt_date(Date day);

// English three-letter month abbreviation, "Jan" .. "Dec", of month 1..12.
const char* month_abbr(int month);

// The number of dates d with start <= d < end whose weekday is in `weekdays`; 0 when
// `end` is not after `start`. Constant time, whatever the span.
int64_t count_active_days(Date start, Date end, const std::set<int>& weekdays);

}  // namespace drillwise::scheduler
