// The one SQL condition by which every plan, count and forecast leaves a suspended card
// out until it is resumed (services/card_marks.h writes the marks).
#pragma once

#include <string>
#include <string_view>

namespace drillwise::scheduler {

// "NOT EXISTS (…)": true when the problem whose id is the column `problem_id` (as the
// query names it, "rs.problem_id" or "p.id") has no suspended card.
inline std::string not_suspended(std::string_view problem_id) {
    return "NOT EXISTS (SELECT 1 FROM card_marks m WHERE m.problem_id = " + std::string(problem_id) +
           " AND m.suspended_at IS NOT NULL)";
}

}  // namespace drillwise::scheduler
