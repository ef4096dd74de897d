// The words of a review as the pages offer and show them: the four ratings and the kinds
// of help, each with its label. The review page lists them, the forms accept only them,
// and the Today page and change notices name a rating by its label.
#pragma once

#include <string>

namespace drillwise::web {

struct Choice {
    const char* value;
    const char* label;
};

inline constexpr Choice RATING_CHOICES[] = {
    {"again", "Again"}, {"hard", "Hard"}, {"good", "Good"}, {"easy", "Easy"}};

// What the review form offers besides "none"; the backend only tells "none" or empty
// from any other level.
inline constexpr Choice HELP_LEVELS[] = {
    {"none", "No help"},
    {"hint", "A hint"},
    {"approach", "The approach"},
    {"solution", "The full solution"},
};

// The label of a rating word ("good" -> "Good"); an unknown word stays as it is.
std::string rating_label(const std::string& word);

// The label of a help level ("hint" -> "A hint"); an unknown level stays as it is.
std::string help_label(const std::string& level);

}  // namespace drillwise::web
