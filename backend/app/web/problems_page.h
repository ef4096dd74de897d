// The problem list page (/problems): the problems of the target list in list order,
// filtered by solved state and category, grouped into runs of one category.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "app/web/problem_rows.h"
#include "app/web/study_filter.h"
#include "app/web/undo_notice.h"
#include "platform/sqlite.h"

namespace drillwise::web {

class Params;
using FieldErrors = std::map<std::string, std::string>;

// One listed problem: its position in the target list, the row (what the list shows
// and filters by: catalogue columns but the url, lists and positions, solved state and
// due time; not the card, nor the dates of progress and catalogue), and its recall
// probability now (null without a card or for a card never reviewed).
struct ProblemTuple {
    double position = NO_POSITION;
    ProblemRow row;
    std::optional<double> retrievability;
    bool suspended = false;  // taken out of the schedule (services/card_marks.h)
};

struct ProblemsPage {
    std::vector<ProblemTuple> items;                 // after filtering, in list order
    std::string flt;                                 // the parameter as given
    std::vector<CategoryGroup<ProblemTuple>> groups; // runs of one category over `items`
    std::optional<int64_t> solved_count;             // solved items when flt is exactly "all"
    std::string target;                              // the target_list setting
    std::string category;                            // the parameter as given
    StudyFilter filter;                              // search and filters (study_filter.h)
    FieldErrors filter_errors;                       // refused filter values, by field
    int64_t listed = 0;                              // problems on the list before any filter
    std::string list;                                // the list shown: filter.list or the target
    std::vector<std::string> patterns;               // the list's categories, in list order
    std::optional<UndoNotice> undo;                  // a suspend/reset/due change to undo
    std::string message, error;                      // from the address
    FieldErrors bulk_errors;                         // a refused bulk change, by field
    std::string bulk_action, bulk_date;              // what the refused bulk form posted
};

// What a request for the page asks: the legacy solved filter and category, the search
// and filters, and what the page says after an action.
struct ProblemsRequest {
    std::string flt = "all";
    std::string category;
    StudyFilter filter;
    FieldErrors filter_errors;
    std::optional<int64_t> mark_undo;
    std::string message, error;
    FieldErrors bulk_errors;
    std::string bulk_action, bulk_date;
};

// The request in a query (the page's address).
ProblemsRequest read_problems_request(const Params& query);

// The page for `request` at `now`: as below, with the list `filter.list` (the target when
// empty) and only the problems `filter` lets through (study_filter.h). Reads only.
ProblemsPage build_problems_page(db::Connection& conn, const ProblemsRequest& request, const DateTime& now);

// The page at `now`: problems whose `lists` hold the target list, by position (stable;
// NO_POSITION last), then only `category` when it is not empty (exact match), then only
// solved ("solved") or unsolved ("unsolved") rows; any other `flt` keeps all. Reads only.
// Raises fsrs::BadCard for an unreadable card, DbError on a database failure.
ProblemsPage build_problems_page(db::Connection& conn, std::string_view flt, std::string_view category,
                                 const DateTime& now);

// The template context of the page: the keys of ProblemsPage but `items`, whose tuples
// appear once, in the `rows` of their groups (each tuple as what its line shows: the
// title and difficulty under `row`, the position, due and recall texts; each group with its counts and a link
// that filters by its category; a long list made twice cost a millisecond), with
// `item_count` and `has_items`; the filter links (`filters`, keeping the category) and
// the headline. Raises BadTimestamp for a stored due time that is not ISO
// 8601.
nlohmann::json problems_context(const ProblemsPage& page);

}  // namespace drillwise::web
