// The progress page (/progress, formerly /analytics): the progress report with its heat
// map and pattern confidence, plus the page's own figures: problems per category, the
// categories the user struggles with in reviews, and the failure reasons given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/stats/progress.h"
#include "platform/sqlite.h"

namespace drillwise::web {

// Problems of one category and how many of them are solved.
struct CategoryCount {
    std::string category;
    int64_t total = 0;
    int64_t solved = 0;
};

// In-app reviews of one category by rating.
struct RatingTally {
    int64_t total = 0;
    int64_t again = 0;
    int64_t hard = 0;
};

// A failure reason and how many reviews gave it.
struct ReasonCount {
    std::string failure_reason;
    int64_t n = 0;
};

// The category a review of an uncategorised problem is tallied under.
inline constexpr const char* NO_CATEGORY = "—";
// At most this many weak categories are shown.
inline constexpr size_t WEAK_LIMIT = 8;

struct ProgressPage {
    stats::ProgressReport report;
    std::vector<CategoryCount> cats;                         // largest category first
    std::vector<std::pair<std::string, RatingTally>> weak;   // hardest first, at most WEAK_LIMIT
    std::vector<ReasonCount> reasons;                        // most frequent first
};

// (again + 0.5 * hard) / total; 0 for an empty tally.
double struggle_score(const RatingTally& t);

// The page at `now`: the report of build_report; `cats` for every non-null category
// (ties by name); `weak` the categories with at least 2 reviews by struggle score,
// highest first, ties keeping the order NO_CATEGORY then ascending names; `reasons` every
// non-empty failure reason (ties by reason). Reads only. Raises as build_report.
ProgressPage build_progress_page(db::Connection& conn, const DateTime& now);

// The template context of the page: `report` (every field but the week grid and its
// month labels, which `heat` draws, with the confidence texts of
// each pattern, and for the report and each pattern the true retention beside its
// answers: `retention`, `retention_pct`, `retention_label`, `answers`, `answer_parts`,
// `answers_label`), `heat` (the heat map as drawing instructions: one square per day with
// its position, level and tooltip, month and weekday labels, the size of the drawing),
// `cats`, `weak` (as {category, tallies, ...}) and `reasons`, each with the widths of
// their bars.
nlohmann::json progress_context(const ProgressPage& page);

}  // namespace drillwise::web
