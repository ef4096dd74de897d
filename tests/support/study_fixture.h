// Small study databases for tests: one call per row of problems, progress, cards,
// reviews, submissions and activity prompts, with the defaults most tests want. Every
// timestamp is stored exactly as given, so a test controls the text comparisons too.
// Nothing here commits; the rows live in the connection's open transaction, which its
// own later reads see.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::testing {

struct ProblemFields {
    std::string slug{};
    std::optional<std::string> title{};  // default: the slug
    std::optional<std::string> difficulty = "Medium";
    std::optional<std::string> category{};
    std::vector<std::string> lists = {"neetcode150"};
    std::map<std::string, int64_t> positions{};  // list key -> position in that list
    std::optional<std::string> url{};
};
// Inserts a problem; returns its id.
int64_t add_problem(db::Connection& conn, const ProblemFields& fields);

struct ProgressFields {
    int solved_status = 1;
    std::optional<std::string> first_success_at{};
    std::optional<std::string> last_success_at{};
    std::optional<std::string> first_seen_solved_at{};
};
void add_progress(db::Connection& conn, int64_t problem_id, const ProgressFields& fields = {});

struct CardFields {
    std::string due_at{};                     // stored as given
    std::optional<std::string> card_json{};   // default: a fresh card due at due_at
    int historical_date_known = 1;
    std::optional<std::string> init_case = "exact_history";
    std::optional<std::string> init_last_at{};
};
void add_card(db::Connection& conn, int64_t problem_id, const CardFields& fields);

// The JSON of a card in the Review state, last reviewed at `last_review` with the given
// stability, due at `due`: a card whose retrievability is known exactly.
std::string reviewed_card_json(const std::string& last_review, double stability, const std::string& due);

struct ReviewFields {
    std::string reviewed_at{};
    std::string rating = "good";
    std::optional<std::string> failure_reason{};
    std::optional<std::string> next_due_at{};
    std::optional<int64_t> triggering_submission_id{};
    std::string help_level = "none";
};
// Inserts a review; returns its id.
int64_t add_review(db::Connection& conn, int64_t problem_id, const ReviewFields& fields);

// Inserts an accepted submission; returns its id.
int64_t add_submission(db::Connection& conn, int64_t problem_id, const std::string& submitted_at,
                       const std::string& external_id = "");

struct PendingEventFields {
    std::string kind = "new_submission";
    std::optional<int64_t> submission_id{};
    std::string detected_at = "2026-01-01T00:00:00+00:00";
    int resolved = 0;
};
// Inserts an activity prompt; returns its id.
int64_t add_pending_event(db::Connection& conn, int64_t problem_id, const PendingEventFields& fields = {});

}  // namespace drillwise::testing
