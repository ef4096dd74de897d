/*
 * Lays the workload projection out as month grids and writes the same days as a JSON array for the
 * page script. Both come from one pass over the days, so a square's index `i` is also the position
 * of its record in `cal_json`. `build_calendar_page` reads the settings and the projection,
 * `calendar_from_projection` does the layout without a database, and `calendar_context` adds
 * totals and texts for the template.
 */
#include "app/web/calendar_page.h"

#include <type_traits>

#include "app/db.h"
#include "app/scheduler/plan_settings.h"
#include "app/web/browse_view.h"
#include "app/web/page_context.h"
#include "app/web/row_json.h"
#include "platform/templates.h"

namespace drillwise::web {

namespace {

constexpr const char* MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* WEEKDAYS[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// The projection's default length; a longer projection runs to the deadline.
constexpr size_t DEFAULT_DAYS = 28;

std::string _month_year(Date d) { return std::string(month_name(d.month())) + " " + std::to_string(d.year()); }

Date _first_of_next_month(int year, int month) {
    return month == 12 ? Date::from_ymd(year + 1, 1, 1) : Date::from_ymd(year, month + 1, 1);
}

// Fills the week before a month's first day and after its last; it has no date, so nothing may
// read `date` from it.
CalendarCell _blank() {
    CalendarCell c;
    c.blank = true;
    return c;
}

// A real date of a shown month that the projection does not cover: it has a number to show but no
// workload.
CalendarCell _pad(Date d) {
    CalendarCell c;
    c.pad = true;
    c.date = d;
    return c;
}

// The projection starts today, so index 0 marks today's square.
CalendarCell _projected(const stats::WorkloadDay& day, size_t index) {
    CalendarCell c;
    c.date = day.date;
    c.day = day;
    c.i = static_cast<int64_t>(index);
    c.is_today = index == 0;
    return c;
}

// The day payload is written as JSON text directly: a tree of JSON values for every
// projected review cost more than the rest of the page. Keys keep the sorted order a
// JSON value would write them in.

// Starts member `key` of the object being written, after a comma unless it is the first.
void _key(std::string& out, const char* key) {
    // Looks at the last character written, so `out` must not be empty. A finished value ends in a
    // quote, digit, letter or closing bracket, never in '{', so the test finds only the first
    // member.
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void _text(std::string& out, const std::optional<std::string>& text) {
    // A missing text becomes a bare null, which the script can tell from an empty string.
    if (text)
        templates::append_script_json_string(out, *text);
    else
        out += "null";
}

// Goes through a JSON value, so a missing hue or recall is written as null.
void _number(std::string& out, const nlohmann::json& value) { out += value.dump(); }

void _flag(std::string& out, const char* key, bool value) {
    _key(out, key);
    out += value ? "true" : "false";
}

// A projected review or new problem: its catalogue fields, its category's hue and, for
// a review, its recall on the day.
template <class Entry>
void _entry_json(std::string& out, const Entry& e, Hues& hues) {
    // The members below are written in alphabetical order by hand; a new one has to be put in its
    // sorted place.
    out += '{';
    _key(out, "category");
    _text(out, e.category);
    _key(out, "difficulty");
    _text(out, e.difficulty);
    _key(out, "hue");
    _number(out, hues(e.category));
    _key(out, "id");
    out += std::to_string(e.id);
    // Decided at compile time because `retr` is read only for `ReviewEntry`; an ordinary `if`
    // would demand that member of the other entry type as well.
    if constexpr (std::is_same_v<Entry, stats::ReviewEntry>) {
        _key(out, "retr");
        _number(out, e.retr ? nlohmann::json(*e.retr) : nlohmann::json(nullptr));
    }
    // The title is always present and is written directly, unlike the optional fields, which may
    // be null.
    _key(out, "title");
    templates::append_script_json_string(out, e.title);
    _key(out, "url");
    _text(out, e.url);
    out += '}';
}

template <class Entry>
void _list(std::string& out, const char* key, const std::vector<Entry>& entries, Hues& hues) {
    _key(out, key);
    out += '[';
    for (size_t k = 0; k < entries.size(); ++k) {
        if (k) out += ',';
        _entry_json(out, entries[k], hues);
    }
    out += ']';
}

// Writes one element of the `cal_json` array; the caller puts the commas between elements.
void _day_payload(std::string& out, const stats::WorkloadDay& d, bool today, Hues& hues) {
    out += '{';
    _flag(out, "buffer", d.is_buffer);
    _flag(out, "deadline", d.is_deadline);
    _list(out, "items", d.items, hues);
    _key(out, "label");
    templates::append_script_json_string(out, std::string(weekday_name(d.date.weekday())) + ", " +
                                                  month_name(d.date.month()) + " " + std::to_string(d.date.day()));
    _list(out, "newItems", d.new_items, hues);
    _flag(out, "study", d.is_study_day);
    _flag(out, "today", today);
    out += '}';
}

// Names the year once when it can: "March 2026", "March – April 2026", but "December 2025 –
// January 2026" across a year's end.
std::string _month_label(Date first, Date last) {
    if (first.year() == last.year() && first.month() == last.month()) return _month_year(first);
    if (first.year() == last.year()) return std::string(month_name(first.month())) + " – " + _month_year(last);
    return _month_year(first) + " – " + _month_year(last);
}

// Gives texts like "Mon, Mar 2". The weekday counts from 0 for Monday and the month from 1, hence
// the minus one on the month alone.
std::string _short_label(Date d) {
    static constexpr const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return std::string(days[d.weekday()]) + ", " + months[d.month() - 1] + " " + std::to_string(d.day());
}

nlohmann::json _cell_json(const CalendarCell& c) {
    // Each square is one of three kinds, and says which of them it is not as well: the
    // template asks every square about all three.
    if (c.blank) return {{"blank", true}, {"pad", false}, {"day", false}};
    nlohmann::json j = {
        {"blank", false}, {"date", c.date->iso()}, {"day_num", std::to_string(c.date->day())}, {"pad", c.pad}};
    // A pad square leaves here because it has no `day` to read below.
    if (c.pad) {
        j["day"] = false;
        return j;
    }
    const stats::WorkloadDay& d = *c.day;

    // The load class is always there and the others are added beside it, so a day can be, say,
    // "cal-day load-2 buffer today".
    std::string classes = "cal-day load-" + std::to_string(load_level(d.reviews));
    if (!d.is_study_day) classes += " rest";
    if (d.is_buffer) classes += " buffer";
    if (d.is_deadline) classes += " deadline";
    if (c.is_today) classes += " today";
    // Spells the square out in words, for example "Monday, March 2: 3 reviews, 2 new, deadline
    // (today)".
    std::string aria = std::string(weekday_name(d.date.weekday())) + ", " + month_name(d.date.month()) + " " +
                       std::to_string(d.date.day()) + ": " +
                       (d.reviews ? std::to_string(d.reviews) + (d.reviews == 1 ? " review" : " reviews")
                                  : std::string("no reviews"));
    if (d.new_planned) aria += ", " + std::to_string(d.new_planned) + " new";
    if (d.is_deadline) aria += ", deadline";
    if (c.is_today) aria += " (today)";

    // The tooltip starts with the same sentence and adds one line per title. `titles` may hold
    // fewer entries than there are reviews: 7 reviews with 5 titles end in "and 2 more".
    std::string tip = aria;
    for (const auto& t : d.titles) tip += "\n· " + t;
    if (d.reviews > static_cast<int64_t>(d.titles.size()))
        tip += "\n· and " + std::to_string(d.reviews - static_cast<int64_t>(d.titles.size())) + " more";

    // Only what the square shows; the day's record reaches the page in `cal_json`.
    j["day"] = true;
    j["is_deadline"] = d.is_deadline;
    j["i"] = c.i;
    j["is_today"] = c.is_today;
    j["has_reviews"] = d.reviews > 0;
    j["has_new"] = d.new_planned > 0;
    j["reviews_text"] = std::to_string(d.reviews);
    j["new_text"] = "+" + std::to_string(d.new_planned);
    j["classes"] = classes;
    j["aria"] = aria;
    j["tip"] = tip;
    return j;
}

}  // namespace

// Buckets a day's reviews for the `load-N` classes: 0, 1–2, 3–5, 6–8, and 9 or more give 0 to 4.
int load_level(int64_t reviews) {
    if (reviews <= 0) return 0;
    if (reviews <= 2) return 1;
    if (reviews <= 5) return 2;
    if (reviews <= 8) return 3;
    return 4;
}

nlohmann::json calendar_context(const CalendarPage& page) {
    nlohmann::json months = nlohmann::json::array();
    int64_t reviews = 0, fresh = 0, days = 0;
    std::optional<std::pair<int64_t, Date>> busiest;
    for (const auto& m : page.months) {
        nlohmann::json cells = nlohmann::json::array();
        for (const auto& c : m.cells) {
            cells.push_back(_cell_json(c));
            // Blank and pad squares carry no day, so the totals cover projected days only.
            if (!c.day) continue;
            ++days;
            reviews += c.day->reviews;
            fresh += c.day->new_planned;
            // The comparison is strict, so the earliest day wins a tie. The first day is taken
            // even with 0 reviews, which `has_busiest` sorts out afterwards.
            if (!busiest || c.day->reviews > busiest->first) busiest = {{c.day->reviews, c.day->date}};
        }
        months.push_back({{"label", m.label}, {"cells", std::move(cells)}});
    }
    nlohmann::json weekdays = nlohmann::json::array();
    // Monday first, in line with the leading blanks that `calendar_from_projection` puts before
    // each month.
    for (int k = 0; k < 7; ++k) weekdays.push_back(std::string(weekday_name(k)).substr(0, 3));
    const bool has_busiest = busiest && busiest->first > 0;
    // Today's square counts every due review; the Today page lists them up to the cap.
    const bool beyond_cap = page.review_cap >= 0 && page.today_reviews > page.review_cap;
    // The conditionals inside give neutral values, "" and 0, so the template finds every key
    // whatever the projection holds.
    return {
        {"beyond_cap", beyond_cap},
        {"cap_note", beyond_cap ? "Today's " + std::to_string(page.today_reviews) +
                                      " reviews are every review due now; the Today page lists " +
                                      std::to_string(page.review_cap) +
                                      " at a time, your daily cap, and shows the rest on request."
                                : std::string()},
        {"title", "Calendar"},
        {"months", std::move(months)},
        {"month_label", page.month_label},
        {"cal_json", page.cal_json},
        {"range_note", page.range_note},
        {"weekdays", std::move(weekdays)},
        {"total_reviews", reviews},
        {"total_new", fresh},
        {"total_days", days},
        {"has_busiest", has_busiest},
        {"busiest_label", has_busiest ? _short_label(busiest->second) : ""},
        {"busiest_reviews", has_busiest ? busiest->first : 0},
        {"page_script", "calendar.js"},
    };
}

// Months count from 1 and weekdays from 0 (Monday); the remainder keeps larger numbers inside the
// tables.
const char* month_name(int month) { return MONTHS[(month - 1) % 12]; }
const char* weekday_name(int weekday) { return WEEKDAYS[weekday % 7]; }

// Expects `days` in ascending order with no date twice, because the walk below moves forward
// through the list once. `review_cap` is left for the caller to set.
CalendarPage calendar_from_projection(const std::vector<stats::WorkloadDay>& days) {
    CalendarPage page;
    // One cache for the whole payload, so a category's hue is computed once however many days it
    // appears on.
    Hues hues;
    if (days.empty()) {  // the projection always has days; keep an empty page sane
        page.cal_json = "[]";
        return page;
    }
    page.cal_json = "[";
    const Date first = days.front().date;
    const Date last = days.back().date;

    int year = first.year();
    int month = first.month();
    size_t next = 0;  // the next projected day to place
    // Compares year and month as a pair, so a projection from November to January passes December
    // and still includes the last month.
    while (year < last.year() || (year == last.year() && month <= last.month())) {
        MonthGrid grid;
        const Date month_start = Date::from_ymd(year, month, 1);
        const Date month_end = _first_of_next_month(year, month);
        grid.label = _month_year(month_start);
        // A month that starts on a Wednesday (weekday 2) gets two blanks, which puts the 1st in
        // the third column.
        for (int k = 0; k < month_start.weekday(); ++k) grid.cells.push_back(_blank());
        // Stepping by day number needs no month lengths; the end is the first of the next month
        // and is not included.
        for (Date d = month_start; d < month_end; d = Date{d.days + 1}) {
            // The next waiting day is compared with each date in turn. Dates before the first
            // projected day, after the last, or in a gap find no match and become pads.
            if (next < days.size() && days[next].date == d) {
                grid.cells.push_back(_projected(days[next], next));
                // `next` is 0 only for the first record, which takes no comma and is flagged as
                // today.
                if (next) page.cal_json += ',';
                _day_payload(page.cal_json, days[next], next == 0, hues);
                ++next;
            } else {
                grid.cells.push_back(_pad(d));
            }
        }
        while (grid.cells.size() % 7 != 0) grid.cells.push_back(_blank());
        // By now trailing blanks have filled the last week: 2 blanks and 31 days make 33 squares,
        // brought up to 35.
        page.months.push_back(std::move(grid));
        if (++month == 13) {
            month = 1;
            ++year;
        }
    }
    page.cal_json += ']';

    std::optional<Date> deadline;
    // If several days carry the flag, the last one is kept.
    for (const auto& d : days)
        if (d.is_deadline) deadline = d.date;
    // The note names the deadline only when the projection is longer than the default. With 40
    // days it reads "through your deadline on ..."; with 28 it says four weeks, even if a deadline
    // falls among them.
    if (deadline && days.size() > DEFAULT_DAYS)
        page.range_note = std::string("through your deadline on ") + month_name(deadline->month()) + " " +
                          std::to_string(deadline->day());
    else
        page.range_note = "for the next four weeks";
    page.month_label = _month_label(first, last);
    // Taken from the first day, whose count `calendar_context` compares with the cap.
    page.today_reviews = days.front().reviews;
    return page;
}

CalendarPage build_calendar_page(db::Connection& conn, const DateTime& now) {
    // Read once and used for both the projection and the cap, so the two rest on the same
    // settings.
    const scheduler::PlanSettings settings = scheduler::read_plan_settings(conn);
    CalendarPage page = calendar_from_projection(stats::workload_projection(conn, settings, DEFAULT_DAYS, now));
    // Must be set after the layout, which returns a fresh page; a negative cap means that the cap
    // note is never shown.
    page.review_cap = settings.max_reviews_per_day;
    return page;
}

}  // namespace drillwise::web
