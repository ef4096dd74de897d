/*
 * Lays a date-to-count map out as a fixed grid of week columns ending in the current week. The
 * grid is filled column by column while candidate month labels are gathered, and a second pass
 * drops the crowded ones.
 */
#include "app/stats/heatmap.h"

#include "app/scheduler/localtime.h"

namespace drillwise::stats {

namespace {

// Labels closer than this many columns would overlap on the page.
constexpr int MIN_LABEL_GAP = 3;

}  // namespace

int _level(int64_t count) {
    if (count <= 0) return 0;
    if (count <= 2) return 1;
    if (count <= 4) return 2;
    if (count <= 7) return 3;
    return 4;
}

Heatmap _heatmap(const std::map<Date, int64_t>& activity, Date today) {
    Heatmap map;
    const Date last_monday{today.days - today.weekday()};
    // The current week is itself one of the columns, hence the minus one: 53 columns start 52 * 7
    // = 364 days before this week's Monday.
    const Date first_monday{last_monday.days - 7 * (HEATMAP_WEEKS - 1)};

    std::vector<std::pair<int, std::string>> labels;
    std::optional<int> label_month;
    map.weeks.reserve(HEATMAP_WEEKS);
    for (int w = 0; w < HEATMAP_WEEKS; ++w) {
        const Date monday{first_monday.days + 7 * w};
        std::array<HeatDay, 7> column{};
        for (int i = 0; i < 7; ++i) {
            const Date d{monday.days + i};
            if (d > today) continue;  // a null cell
            auto it = activity.find(d);
            int64_t count = it == activity.end() ? 0 : it->second;
            column[size_t(i)] = HeatDay{d, count, _level(count)};
        }
        map.weeks.push_back(column);
        if (!label_month || monday.month() != *label_month) {
            labels.emplace_back(w, scheduler::month_abbr(monday.month()));
            label_month = monday.month();
        }
    }
    // The gap is measured from the last kept label: with candidates at columns 0, 2 and 6, 2 is
    // dropped and 6 stays.
    for (auto& label : labels)
        if (map.month_labels.empty() || label.first - map.month_labels.back().first >= MIN_LABEL_GAP)
            map.month_labels.push_back(std::move(label));
    return map;
}

}  // namespace drillwise::stats
