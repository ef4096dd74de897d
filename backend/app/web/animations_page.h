// The animation catalogue page (/animations): every problem that has step-through
// animations, in the order of the target list, grouped into runs of one category.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/animations.h"
#include "app/clock.h"
#include "app/web/problem_rows.h"
#include "platform/sqlite.h"

namespace drillwise::web {

// A problem with its catalogue entries (in catalogue order) and its recall probability
// now (null without a card or for a card never reviewed).
struct AnimatedProblem {
    ProblemRow row;
    std::vector<animations::AnimationEntry> entries;
    std::optional<double> retrievability;
};

struct AnimationsPage {
    std::vector<AnimatedProblem> items;
    std::vector<CategoryGroup<AnimatedProblem>> groups;  // runs of one category over `items`
};

// The page at `now`: one item per catalogue slug whose problem is in the database
// (others are skipped), ordered by (position in the target list, NO_POSITION when not on
// it; title). Reads only. Raises fsrs::BadCard for an unreadable card, DbError on a database failure.
AnimationsPage build_animations_page(db::Connection& conn, const DateTime& now);

// The template context of the page: `items` and `groups` with each item as {row,
// entries [{title, template}], retrievability} plus the texts its card shows, and the
// headline counts.
nlohmann::json animations_context(const AnimationsPage& page);

}  // namespace drillwise::web
