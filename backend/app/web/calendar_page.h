// The workload calendar page (/calendar): the workload projection laid out as month
// grids, Monday first, with a day payload the page's script reads to list a day's
// reviews and new problems.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/stats/workload.h"
#include "platform/sqlite.h"

namespace drillwise::web {

// One square of a month grid: a blank before the month's first day or after its last
// (`blank`), a date of the month outside the projection (`pad`, with `date`), or a
// projected day (`day`, with `date`, its index `i` in the payload and `is_today`).
struct CalendarCell {
    bool blank = false;
    bool pad = false;
    std::optional<Date> date;
    std::optional<stats::WorkloadDay> day;
    int64_t i = -1;
    bool is_today = false;
};

struct MonthGrid {
    std::string label;               // "March 2026"
    std::vector<CalendarCell> cells; // a multiple of 7, Monday first
};

struct CalendarPage {
    std::vector<MonthGrid> months;
    std::string month_label;  // "March 2026", "March – April 2026", "December 2026 – January 2027"
    // The day payload, one entry per projected day in date order, as JSON text safe
    // inside a <script> element.
    std::string cal_json;
    std::string range_note;   // "through your deadline on May 31" or "for the next four weeks"
    int64_t today_reviews = 0;  // reviews on today's square: every due one, overdue included
    int64_t review_cap = -1;    // max_reviews_per_day; negative for no cap
};

// Full English month name of month 1..12 and weekday name of 0 = Monday .. 6 = Sunday.
const char* month_name(int month);
const char* weekday_name(int weekday);

// The page of a projection (consecutive days, the first one today; at least one day).
// Each entry of the day payload has `label` ("Monday, March 3"), `today`, `study`, `buffer`,
// `deadline`, `items` and `newItems`; each item carries its projection fields plus `hue`
// (the category hue, null without a category). Pure.
CalendarPage calendar_from_projection(const std::vector<stats::WorkloadDay>& days);

// How busy a day looks in the grid, 0..4, from its number of reviews: 0 for none, then
// 1-2, 3-5, 6-8 and 9 or more.
int load_level(int64_t reviews);

// The template context of the page: `months` (each cell as blank, pad or projected day
// with `i`, `is_today`, `is_deadline` and the texts and classes of its square; a day's items reach the page once, in `cal_json`),
// `month_label`, `cal_json`, `range_note`, the weekday heading and the totals of the
// range, and the page's script.
nlohmann::json calendar_context(const CalendarPage& page);

// The page for the current settings at `now`: workload_projection with its default
// length, laid out by calendar_from_projection. Reads only; raises as the projection.
CalendarPage build_calendar_page(db::Connection& conn, const DateTime& now);

}  // namespace drillwise::web
