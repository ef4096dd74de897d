// Progress analytics: totals, active days and streaks, the activity heat map, and a
// confidence figure per problem category, the mean FSRS retrievability of the
// category's problems whose card holds at least one review. A pure read of the database.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/clock.h"
#include "app/stats/heatmap.h"
#include "platform/sqlite.h"

namespace drillwise::stats {

// One problem category.
struct PatternStat {
    std::string category;              // as stored on the problems
    int64_t total = 0;                 // problems with this category
    int64_t solved = 0;                // of those, solved_status 1
    int64_t tracked = 0;               // of those, with a retrievability now
    int64_t reviews = 0;               // in-app reviews of those problems
    std::optional<double> confidence;  // mean retrievability of the tracked ones
    std::string label;                 // _confidence_label(confidence)
};

// Every field defaults so an empty database gives zeros and empty lists.
struct ProgressReport {
    int64_t solved_total = 0;               // progress rows with solved_status 1
    int64_t reviews_total = 0;              // rows in reviews
    int64_t active_days = 0;                // distinct local dates with activity, all time
    int64_t current_streak = 0;
    int64_t longest_streak = 0;
    std::optional<double> avg_confidence;   // mean over all tracked problems
    int64_t tracked_total = 0;              // problems with a retrievability now
    std::vector<PatternStat> patterns;      // largest category first, ties by first appearance
    std::vector<std::array<HeatDay, 7>> weeks;                 // 53 columns, oldest first
    std::vector<std::pair<int, std::string>> month_labels;     // (column, "Jan".."Dec")
};

// "No data" for nullopt, "Solid" from 0.85, "Developing" from 0.7, else "At risk".
std::string _confidence_label(std::optional<double> confidence);

// The report at `now` (default now_utc()); today is its local date. One pass over
// reviews, one over first solves, one over the categorised problems with one
// retrievability evaluation per card. A card the engine cannot read counts as
// untracked. Raises BadTimestamp when a stored timestamp is not ISO 8601 (empty ones are
// skipped), DbError on a database failure.
ProgressReport build_report(db::Connection& conn, std::optional<DateTime> now = std::nullopt);

}  // namespace drillwise::stats
