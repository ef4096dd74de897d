/*
 * Answers small read-only questions about the problems, their cards and their progress, with one
 * SQL query each.
 */
#include "app/services/catalog_queries.h"

namespace drillwise::services {

bool catalog_empty(db::Connection& conn) { return !conn.query_one("SELECT 1 FROM problems LIMIT 1"); }

std::vector<std::string> catalog_patterns(db::Connection& conn) {
    std::vector<std::string> out;
    for (const auto& row : conn.query(
             "SELECT DISTINCT category FROM problems WHERE category IS NOT NULL AND category <> '' ORDER BY category"))
        out.push_back(row[0].as_text());
    return out;
}

// A card counts as estimated only while it has no row in reviews; one review takes it out even if
// historical_date_known is still 0.
HistoryDateCounts history_date_counts(db::Connection& conn) {
    auto row = conn.query_one(
        "SELECT (SELECT COUNT(*) FROM review_state rs WHERE rs.historical_date_known = 0 "
        "AND NOT EXISTS (SELECT 1 FROM reviews r WHERE r.problem_id = rs.problem_id)), "
        "(SELECT COUNT(*) FROM progress WHERE solved_status = 1)");
    // The outer SELECT has no FROM, so one row comes back even when the tables are empty, holding
    // zeros.
    return {(*row)[0].as_int(), (*row)[1].as_int()};
}

}  // namespace drillwise::services
