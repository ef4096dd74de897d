// Small builders for the study tables, for tests of the practice-site sync: catalog rows,
// progress rows, reviews and submissions with only the columns a test cares about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sqlite.h"

namespace drillwise::testing {

// Inserts a catalog problem; returns its id. `list_positions` is the stored JSON text.
int64_t add_problem(db::Connection& conn, const std::string& slug, const std::string& list_positions = "{}",
                    const std::string& lists = "[]");

// Inserts a progress row.
void add_progress(db::Connection& conn, int64_t problem_id, bool solved,
                  const std::optional<std::string>& first_success_at = std::nullopt,
                  const std::optional<std::string>& last_success_at = std::nullopt,
                  const std::string& solved_source = "neetcode_practice_page",
                  const std::string& date_source = "neetcode_github_repo");

// Inserts a review of the problem; returns its id.
int64_t add_review(db::Connection& conn, int64_t problem_id, const std::string& reviewed_at,
                   const std::string& rating = "good");

// Inserts a submission; returns its id.
int64_t add_submission(db::Connection& conn, int64_t problem_id, const std::string& external_id,
                       const std::optional<std::string>& submitted_at, const std::string& status,
                       const std::string& source);

// Number of rows of `table` (a fixed table name from the test, never input).
int64_t count_rows(db::Connection& conn, const std::string& table);

}  // namespace drillwise::testing
