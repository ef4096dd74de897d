// The search and filters that Problems and Reviews share: a search text (title, slug and
// the notes of the problem's reviews), pattern, difficulty, list, state, last rating and
// recall below a threshold. They combine (every given one must hold) and live in the
// page's address (`/problems?q=…&pattern=…&state=…`), so a filtered view is a bookmark
// and the back button returns to it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "platform/sqlite.h"

namespace drillwise::web {

class Params;

// The card states a filter can ask for. "new": never reviewed (no card, or a card
// without a review); "learning": reviewed, still in its learning or relearning step;
// "due": due by the end of the local today; "overdue": due before the local today;
// "suspended": taken out of the schedule. Only "suspended" holds for a suspended card.
inline constexpr std::string_view STUDY_STATES[] = {"new", "learning", "due", "overdue", "suspended"};
inline constexpr std::string_view STUDY_DIFFICULTIES[] = {"Easy", "Medium", "Hard"};
inline constexpr std::string_view STUDY_RATINGS[] = {"again", "hard", "good", "easy"};

struct StudyFilter {
    std::string q;                        // trimmed; "" for no search
    std::string pattern;                  // a category, exactly; "" for any
    std::string difficulty;               // one of STUDY_DIFFICULTIES; "" for any
    std::string list;                     // a known list key; "" for the page's default
    std::string state;                    // one of STUDY_STATES; "" for any
    std::string rating;                   // the newest review's rating, one of STUDY_RATINGS; "" for any
    std::optional<int64_t> recall_below;  // percent, 1 to 100: recall now below it

    // True when anything narrows the rows (the list aside).
    bool narrows() const;
};

// The filter in `query`. A value outside what a field offers is dropped, and `errors`
// gets the field's name with a sentence saying what it takes (the page shows it beside
// the field); the other fields still apply.
StudyFilter read_study_filter(const Params& query, std::map<std::string, std::string>& errors);

// The filter as address parameters, in a fixed order, without empty ones: "q=two&state=due"
// ("" when nothing is set). Values are form-encoded.
std::string study_filter_query(const StudyFilter& filter);

// What a filter looks at of one problem.
struct FilterSubject {
    int64_t id = 0;
    std::string_view slug;
    std::string_view title;
    const std::optional<std::string>* category = nullptr;
    const std::optional<std::string>* difficulty = nullptr;
    bool has_card = false;
    bool reviewed = false;        // the card has a review (last_review)
    bool learning = false;        // reviewed and in its learning or relearning step
    std::optional<Date> due_day;  // the local date the card is due
    bool suspended = false;
    std::optional<std::string_view> last_rating;
    std::optional<double> recall;
};

// What a request's filter needs beyond the rows: the local today, and the problems whose
// review notes hold the search text (read once per request).
struct FilterContext {
    Date today;
    std::set<int64_t> note_matches;
};

// The context of `filter` at `now`: notes are searched only when there is a search text
// (ASCII letters without regard to case, the way SQLite's LIKE compares). Raises DbError.
FilterContext filter_context(db::Connection& conn, const StudyFilter& filter, const DateTime& now);

// True when `subject` passes every field of `filter` but the list (each page applies its
// list itself). Titles and slugs are searched without regard to case (Unicode).
bool filter_matches(const StudyFilter& filter, const FilterContext& context, const FilterSubject& subject);

// The filter form's context: each field's value, the choices of the pattern, difficulty,
// list, state and rating menus (each with `selected`), `errors` beside the fields, and
// `active` when the filter narrows the rows. `patterns` are the categories to offer, in
// order; `default_list` the list shown when none is chosen.
nlohmann::json study_filter_context(const StudyFilter& filter, const std::vector<std::string>& patterns,
                                    const std::string& default_list, const std::map<std::string, std::string>& errors);

}  // namespace drillwise::web
