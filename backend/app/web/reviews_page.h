// The review schedule page (/reviews): every scheduled problem, split into the reviews
// due by the end of today and the upcoming ones, each list in the order the user picked.
// Long-idle solves waiting to be relearned are held back and only counted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/web/problem_rows.h"
#include "app/web/study_filter.h"
#include "platform/sqlite.h"

namespace drillwise::web {

// A scheduled problem as the schedule shows and sorts it: its catalogue row, its solve
// dates (null without a progress row) and its due time.
struct ScheduledRow : ProblemColumns {
    std::optional<std::string> first_success_at;
    std::optional<std::string> last_success_at;
    std::string due_at;
};

// One line of the review schedule.
struct ReviewListItem {
    ScheduledRow row;
    std::optional<std::string> last_reviewed;  // reviewed_at of the newest in-app review
    std::optional<std::string> last_rating;    // its rating
    std::optional<double> retrievability;      // recall probability now; null when never reviewed
    Date due_day;                              // the local date of row.due_at
    int64_t overdue_days = 0;                  // local days since the due date, >= 0
    int64_t review_count = 0;                  // in-app reviews of the problem
    bool reviewed = false;                     // the card has a review
    bool learning = false;                     // reviewed, in a learning or relearning step
};

struct ReviewsPage {
    std::vector<ReviewListItem> due;       // due today or earlier
    std::vector<ReviewListItem> upcoming;  // due after today
    std::string sort;                      // normalised: due|confidence|category|difficulty|solved
    std::string dir;                       // normalised: asc|desc
    std::optional<std::string> next_up;    // due_at of the earliest upcoming item
    int64_t relearn_count = 0;             // scheduled problems held back for relearning
    std::vector<ReviewListItem> suspended; // taken out of the schedule, in due order
    StudyFilter filter;                    // search and filters (study_filter.h)
    std::map<std::string, std::string> filter_errors;
    int64_t listed = 0;                    // scheduled problems before the filter
    std::vector<std::string> patterns;     // every category, for the pattern menu
};

// The page as below, with only the problems `filter` lets through (its list ignored: the
// schedule holds every list's cards); suspended cards go to `suspended`, never to `due`
// or `upcoming`.
ReviewsPage build_reviews_page(db::Connection& conn, std::string_view sort, std::string_view dir,
                               const StudyFilter& filter, const DateTime& now);

inline constexpr std::string_view REVIEW_SORTS[] = {"due", "confidence", "category", "difficulty", "solved"};

// `sort` when it is one of REVIEW_SORTS, else "due".
std::string normalise_sort(std::string_view sort);
// "desc" for exactly "desc", else "asc".
std::string normalise_dir(std::string_view dir);

// The page at `now`: every scheduled problem except the relearn candidates, in
// ascending due_at (then id), to `due` when the local date of its due time is today or earlier,
// else to `upcoming`; `next_up` from the upcoming list before sorting; both lists then
// sorted by the normalised `sort` and `dir`. Reads only. Raises BadTimestamp for a
// stored timestamp that is not ISO 8601, fsrs::BadCard for an unreadable card, DbError on
// a database failure.
ReviewsPage build_reviews_page(db::Connection& conn, std::string_view sort, std::string_view dir,
                               const DateTime& now);

// The template context of the page at `now`: the keys of ReviewsPage, each item as what
// its line shows (id, title, category, difficulty, last review, due and recall texts;
// nothing a line does not show, as the list holds every scheduled problem), `sorts`
// (one link per sort key; the current key's link flips the direction, another key's
// starts ascending) and the headline counts. Raises BadTimestamp for a stored timestamp
// that is not ISO 8601.
nlohmann::json reviews_context(const ReviewsPage& page, const DateTime& now);

// ---- Internal steps, exposed for tests ------------------------------------------------

// Orders `items` by the normalised key `sort` in direction `dir`. Items whose key is
// unknown (no retrievability, a difficulty other than easy/medium/hard, no solve date)
// come last in both directions, in their incoming order; items with equal keys keep
// their incoming order. "due" keeps the incoming order, reversed for "desc". Raises
// BadTimestamp when a solve date it must compare is not ISO 8601.
void _sort_review_items(std::vector<ReviewListItem>& items, std::string_view sort, std::string_view dir);

}  // namespace drillwise::web
