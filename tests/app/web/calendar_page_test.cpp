// The workload calendar: month grids around the projected range, the day payload and
// its escaping, and the headings.
#include "app/web/calendar_page.h"

#include <gtest/gtest.h>

#include "platform/templates.h"

using namespace drillwise;
using drillwise::stats::WorkloadDay;
using drillwise::web::CalendarCell;

namespace {

// Builds runs of consecutive days, passes them through web::calendar_from_projection and checks
// the month grids, headings and JSON text that come back. The helper here numbers the days from
// `first` and turns off study on weekday 6, which is Sunday. A second helper flattens the cells to
// short codes, so that a whole month can be compared as one list. The payload test goes a step
// further and hands the page to web::calendar_context, the form the template reads. The last test
// stands apart and checks the load level thresholds directly.
std::vector<WorkloadDay> _days(Date first, int n) {
    std::vector<WorkloadDay> out;
    for (int k = 0; k < n; ++k) {
        WorkloadDay d;
        d.date = Date{first.days + k};
        d.is_study_day = d.date.weekday() != 6;
        out.push_back(d);
    }
    return out;
}

// "b" blank, "p<day>" pad, "d<day>" projected day.
std::vector<std::string> _shape(const std::vector<CalendarCell>& cells) {
    std::vector<std::string> out;
    // `blank` is tested first because the other branch dereferences the cell's date.
    for (const auto& c : cells) {
        if (c.blank)
            out.push_back("b");
        else
            out.push_back((c.pad ? "p" : "d") + std::to_string(c.date->day()));
    }
    return out;
}

}  // namespace

TEST(CalendarPage, ProjectionFromThe30thSpansTwoMonthGrids) {
    // Monday, March 30, 2026, for four weeks: through Sunday, April 26.
    auto page = web::calendar_from_projection(_days(Date::from_ymd(2026, 3, 30), 28));
    ASSERT_EQ(page.months.size(), 2u);

    const auto& march = page.months[0];
    EXPECT_EQ(march.label, "March 2026");
    auto shape = _shape(march.cells);
    // Weeks start on Monday, so a Sunday on the 1st sits in the seventh column behind six blanks.
    std::vector<std::string> want(6, "b");  // March 1, 2026 is a Sunday
    for (int d = 1; d <= 29; ++d) want.push_back("p" + std::to_string(d));
    // The cells so far are 6 blanks, 29 pads and 2 projected days, 37 in all; five more blanks
    // fill the sixth week to 42.
    for (auto s : {"d30", "d31", "b", "b", "b", "b", "b"}) want.push_back(s);
    EXPECT_EQ(shape, want);
    EXPECT_EQ(march.cells.size() % 7, 0u);
    // Index 35 is March 30: 6 blanks plus the 29 days before it. `i` is the day's 0-based place in
    // the projection and so its index in the payload too.
    EXPECT_TRUE(march.cells[35].is_today);
    EXPECT_EQ(march.cells[35].i, 0);
    EXPECT_EQ(march.cells[36].i, 1);
    EXPECT_FALSE(march.cells[36].is_today);

    const auto& april = page.months[1];
    EXPECT_EQ(april.label, "April 2026");
    auto april_shape = _shape(april.cells);
    EXPECT_EQ(std::vector<std::string>(april_shape.begin(), april_shape.begin() + 3),
              (std::vector<std::string>{"b", "b", "d1"}));  // April 1 is a Wednesday
    // With two leading blanks, April's day d is at 2 + d - 1. The 28 projected days are 2 in March
    // and 26 in April, so pads begin again on the 27th.
    EXPECT_EQ(april_shape[2 + 25], "d26");
    EXPECT_EQ(april_shape[2 + 26], "p27");
    EXPECT_EQ(april_shape[2 + 29], "p30");
    // 2 blanks and 30 days make 32 cells, filled up to five weeks.
    EXPECT_EQ(april.cells.size(), 35u);
    // The numbering runs on across months: March used 0 and 1, so April starts at 2 and ends at
    // 27.
    EXPECT_EQ(april.cells[2].i, 2);
    EXPECT_EQ(april.cells[2 + 25].i, 27);

    const auto payload = nlohmann::json::parse(page.cal_json);
    ASSERT_EQ(payload.size(), 28u);
    EXPECT_EQ(payload[0]["label"], "Monday, March 30");
    EXPECT_EQ(payload[0]["today"], true);
    EXPECT_EQ(payload[2]["label"], "Wednesday, April 1");
    EXPECT_EQ(payload[2]["today"], false);
    EXPECT_EQ(payload[6]["study"], false);  // Sunday
    EXPECT_EQ(page.month_label, "March – April 2026");
    EXPECT_EQ(page.range_note, "for the next four weeks");
}

TEST(CalendarPage, HeadingsAcrossYearsAndThroughTheDeadline) {
    struct Case {
        Date first;
        int days;
        int deadline_index;  // -1: no deadline in range
        const char* month_label;
        const char* range_note;
    };
    // The June deadline lies inside the four weeks and leaves the note alone. In the last two
    // cases the range runs past 28 days and ends on the deadline: April 1 plus 60 days is May 31,
    // as is May 3 plus 28.
    const std::vector<Case> cases = {
        {Date::from_ymd(2026, 12, 20), 28, -1, "December 2026 – January 2027", "for the next four weeks"},
        {Date::from_ymd(2026, 6, 1), 28, 10, "June 2026", "for the next four weeks"},
        {Date::from_ymd(2026, 4, 1), 61, 60, "April – May 2026", "through your deadline on May 31"},
        {Date::from_ymd(2026, 5, 3), 29, 28, "May 2026", "through your deadline on May 31"},
    };
    for (const auto& c : cases) {
        auto days = _days(c.first, c.days);
        if (c.deadline_index >= 0) days[c.deadline_index].is_deadline = true;
        auto page = web::calendar_from_projection(days);
        EXPECT_EQ(page.month_label, c.month_label);
        EXPECT_EQ(page.range_note, c.range_note) << c.month_label;
        for (const auto& m : page.months) EXPECT_EQ(m.cells.size() % 7, 0u) << m.label;
    }
}

TEST(CalendarPage, PayloadCarriesItemsWithHuesAndIsSafeInsideAScript) {
    auto days = _days(Date::from_ymd(2026, 3, 2), 28);
    stats::ReviewEntry r;
    r.id = 7;
    r.title = "A</script><script>alert(1)</script> \"q\" \\ \t\x01 é";
    r.category = "Arrays & Hashing";
    r.retr = 0.75;
    days[0].items.push_back(r);
    days[0].reviews = 1;
    stats::NewEntry n;
    n.id = 9;
    n.title = "Fresh";
    // This entry has no category, which is what makes its hue null below.
    days[1].new_items.push_back(n);
    days[1].new_planned = 1;

    auto page = web::calendar_from_projection(days);
    EXPECT_EQ(page.cal_json.find('<'), std::string::npos);
    // Only "<" is escaped, which is enough to keep "</script>" from ending the element; ">" stays
    // as it is.
    EXPECT_NE(page.cal_json.find("A\\u003c/script>\\u003cscript>"), std::string::npos);
    // nlohmann::json sorts object keys, so the text comparison below also fixes the key order, the
    // number format and the choice of escapes.
    auto back = nlohmann::json::parse(page.cal_json);
    // The text is the one a JSON value of the same payload writes.
    EXPECT_EQ(templates::script_json(back), page.cal_json);
    EXPECT_EQ(back[0]["items"][0]["title"], r.title);
    EXPECT_EQ(back[0]["items"][0]["hue"], 9);
    EXPECT_EQ(back[0]["items"][0]["retr"], 0.75);
    // A day without entries still carries an empty array, so a reader can loop over it without a
    // null check.
    EXPECT_EQ(back[0]["newItems"], nlohmann::json::array());
    EXPECT_EQ(back[1]["newItems"][0]["id"], 9);
    EXPECT_EQ(back[1]["newItems"][0]["hue"], nullptr);  // no category, no hue
    EXPECT_FALSE(back[1]["newItems"][0].contains("retr"));

    auto ctx = web::calendar_context(page);
    EXPECT_EQ(ctx["cal_json"], page.cal_json);
    EXPECT_EQ(ctx["total_reviews"], 1);
    EXPECT_EQ(ctx["total_new"], 1);
    // Six blanks before Sunday, March 1 (a pad: before the projection), then March 2.
    const auto& cells = ctx["months"][0]["cells"];
    EXPECT_EQ(cells[0]["blank"], true);
    EXPECT_EQ(cells[6]["pad"], true);
    // Six blanks and one pad come before the first projected day.
    const auto& first_day = cells[7];
    EXPECT_EQ(first_day["i"], 0);
    EXPECT_EQ(first_day["is_today"], true);
    EXPECT_NE(first_day["classes"].get<std::string>().find("today"), std::string::npos);
}

TEST(CalendarPage, LoadLevels) {
    // The levels change at 1, 3, 6 and 9 reviews, and both sides of the last two changes and of
    // the first two are covered.
    for (auto [reviews, level] : {std::pair{0, 0}, {1, 1}, {2, 1}, {3, 2}, {5, 2}, {6, 3}, {8, 3}, {9, 4}, {40, 4}})
        EXPECT_EQ(web::load_level(reviews), level) << reviews;
}
