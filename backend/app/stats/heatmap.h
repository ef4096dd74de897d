// The one-year activity heat map: 53 week columns, Monday to Sunday, the last one
// holding the current week, with month labels above the columns.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/clock.h"

namespace drillwise::stats {

inline constexpr int HEATMAP_WEEKS = 53;

// One cell of the heat map.
struct HeatDay {
    std::optional<Date> day;  // nullopt for the cells after today in the last column
    int64_t count = 0;        // activity count of the date
    int level = 0;            // intensity bucket 0..4 of the count
};

struct Heatmap {
    // HEATMAP_WEEKS columns, oldest first; each Monday to Sunday.
    std::vector<std::array<HeatDay, 7>> weeks;
    // (column index, "Jan".."Dec") for columns whose Monday starts a new month, the
    // first column always; a label closer than 3 columns to the last kept one is dropped.
    std::vector<std::pair<int, std::string>> month_labels;
};

// The heat map of the year ending with the week of `today`. Pure; thread-safe.
Heatmap _heatmap(const std::map<Date, int64_t>& activity, Date today);

// ---- Internal steps, exposed for tests ------------------------------------------------

// Intensity of a day's count: 0 for 0 or less, 1 for 1-2, 2 for 3-4, 3 for 5-7, 4 for 8+.
int _level(int64_t count);

}  // namespace drillwise::stats
