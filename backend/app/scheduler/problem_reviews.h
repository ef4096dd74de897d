// One problem as its review page reads it: the catalogue row with its solve dates and
// card, its stored reviews, and its latest rating.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::scheduler {

// A problem with its progress dates and card; the joined parts are absent without a
// progress row or a card.
struct ProblemWithCard {
    int64_t id = 0;
    std::string slug;
    std::string title;
    std::optional<std::string> difficulty;
    std::optional<std::string> category;
    std::optional<std::string> url;  // as stored: not checked to be a web address
    std::optional<std::string> first_success_at;
    std::optional<std::string> last_success_at;
    std::optional<std::string> due_at;
    std::optional<std::string> card_json;
};

// Problem `problem_id`, or nullopt when the catalogue has none.
std::optional<ProblemWithCard> read_problem_with_card(db::Connection& conn, int64_t problem_id);

// One stored review.
struct StoredReview {
    int64_t id = 0;
    std::string rating;
    std::string help_level;
    std::optional<std::string> failure_reason;
    std::optional<std::string> note;
    std::optional<std::string> reviewed_at;
    std::optional<std::string> next_due_at;
};

// The newest `limit` reviews of the problem, newest first (by time, then id).
std::vector<StoredReview> read_problem_reviews(db::Connection& conn, int64_t problem_id, int limit);

// The problem's newest review: when and the rating word.
struct LatestRating {
    std::string reviewed_at;
    std::string rating;
};

// nullopt when the problem has no review.
std::optional<LatestRating> latest_rating(db::Connection& conn, int64_t problem_id);

// The review recorded last (by id, so one recorded on another device with an earlier time
// still counts as news).
struct RecordedReview {
    int64_t id = 0;  // 0 stands for no review where a value is needed
    std::string rating;
    std::string reviewed_at;
};
std::optional<RecordedReview> newest_recorded_review(db::Connection& conn, int64_t problem_id);

// The problems with a review whose note contains `text` (as typed: SQL's wildcards in it
// stand for themselves; ASCII letters match either case).
std::set<int64_t> problems_with_note_containing(db::Connection& conn, const std::string& text);

}  // namespace drillwise::scheduler
