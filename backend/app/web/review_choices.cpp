/*
 * Maps review words to page labels by an exact, case-sensitive scan of the choice tables: "Good"
 * matches no value.
 */
#include "app/web/review_choices.h"

namespace drillwise::web {

std::string rating_label(const std::string& word) {
    for (const auto& c : RATING_CHOICES)
        if (word == c.value) return c.label;
    return word;
}

std::string help_label(const std::string& level) {
    for (const auto& c : HELP_LEVELS)
        if (level == c.value) return c.label;
    return level;
}

}  // namespace drillwise::web
