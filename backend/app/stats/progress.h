// Progress analytics: totals, active days and streaks, the activity heat map, and per
// problem category two figures side by side: the confidence, the mean FSRS
// retrievability (predicted recall now) of the category's problems reviewed at least once
// in the app, and the true retention, the share of the category's reviews that
// were recalled, with the answers behind it. A pure read of the database.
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

// In-app reviews by the answer given.
struct AnswerCounts {
    int64_t again = 0;
    int64_t hard = 0;
    int64_t good = 0;
    int64_t easy = 0;

    int64_t answered() const { return again + hard + good + easy; }
    // The share of answers other than again (the review was recalled): the true
    // retention that predicted recall aims at; nullopt without answers.
    std::optional<double> pass_rate() const;
    AnswerCounts& operator+=(const AnswerCounts& o);
    bool operator==(const AnswerCounts&) const = default;
};

// One problem category.
struct PatternStat {
    std::string category;              // as stored on the problems
    int64_t total = 0;                 // problems with this category
    int64_t solved = 0;                // of those, solved_status 1
    int64_t tracked = 0;               // of those, reviewed in the app and with a retrievability now
    int64_t reviews = 0;               // in-app reviews of those problems
    std::optional<double> confidence;  // mean retrievability of the tracked ones
    std::string label;                 // _confidence_label(confidence)
    AnswerCounts answers;              // those reviews by answer
    std::optional<double> retention;   // answers.pass_rate()
};

// Every field defaults so an empty database gives zeros and empty lists.
struct ProgressReport {
    int64_t solved_total = 0;               // progress rows with solved_status 1
    int64_t reviews_total = 0;              // rows in reviews
    AnswerCounts answers;                   // every review by answer
    std::optional<double> retention;        // answers.pass_rate()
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

// The report at `now` (default now_utc()); today is its local date. Reads the running
// totals of the reviews (per problem and per local date, db/review_totals.h), the first
// solves, and the categorised problems with one retrievability evaluation per card, so
// its cost follows the catalogue and the active days, not the number of reviews. A card
// the engine cannot read counts as untracked. Raises BadTimestamp when a stored
// timestamp is not ISO 8601 (empty ones are skipped), DbError on a database failure.
ProgressReport build_report(db::Connection& conn, std::optional<DateTime> now = std::nullopt);

}  // namespace drillwise::stats
