/*
 * Builds the list of scheduled problems and turns it into the data its template shows.
 * build_reviews_page loads one row per scheduled problem, leaves out those queued for relearning,
 * puts the rest in due order and splits what passes the filter into suspended, due and upcoming.
 * The chosen sort runs last and leans on that due order: sorting by due date only keeps or
 * reverses it, and equal keys of the other sorts fall back on it. reviews_context then works from
 * the finished page alone, with no database access, and makes the labels, counts and sort links.
 */
#include "app/web/reviews_page.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/read_snapshot.h"
#include "app/scheduler/relearn.h"
#include "app/services/card_marks.h"
#include "app/services/catalog_queries.h"
#include "app/scheduler/stored_cards.h"
#include "app/unicode_text.h"
#include "app/web/browse_view.h"
#include "app/web/row_json.h"

namespace drillwise::web {

namespace {

// Every scheduled problem with its newest review and review count from the running
// totals (review_totals.h): one row per problem, whatever the number of reviews. Put in
// due order afterwards: sorting the few hundred items costs less than SQLite sorting
// their rows, card text included.
constexpr const char* SCHEDULED_SQL = R"SQL(
    SELECT p.id, p.slug, p.title, p.difficulty, p.category, p.url,
           pr.first_success_at, pr.last_success_at, rs.due_at, rs.card_json,
           t.last_reviewed_at, t.last_rating, COALESCE(t.reviews, 0)
    FROM review_state rs
    JOIN problems p ON p.id = rs.problem_id
    LEFT JOIN progress pr ON pr.problem_id = p.id
    LEFT JOIN review_totals t ON t.problem_id = p.id
)SQL";

// The item under the statement, its columns in SCHEDULED_SQL's order, with its recall
// at `now` read from the card in place.
ReviewListItem _review_list_item(const db::Statement& st, const DateTime& now, const scheduler::CardEngine& engine) {
    ReviewListItem item;
    ScheduledRow& s = item.row;
    read_catalogue_columns(st, s);
    s.url = opt_text_at(st, 5);
    s.first_success_at = opt_text_at(st, 6);
    s.last_success_at = opt_text_at(st, 7);
    s.due_at = text_at(st, 8);
    if (auto card_text = st.column_text(9)) {
        const scheduler::fsrs::Card card = scheduler::card_from_json(*card_text);
        item.retrievability = scheduler::card_retrievability(card, now, engine);
        item.reviewed = card.last_review.has_value();
        // A card never reviewed is neither reviewed nor learning, whatever its state; a reviewed
        // card counts as learning until its state is Review.
        item.learning = item.reviewed && card.state != scheduler::fsrs::State::Review;
    } else {
        item.retrievability = card_recall_at(st, 9, now, engine);
    }
    item.last_reviewed = opt_text_at(st, 10);
    item.last_rating = opt_text_at(st, 11);
    item.review_count = st.column(12).as_int();
    return item;
}

// Stable ordering by a key that may be unknown: known keys ascending or descending
// (equal keys keep their incoming order), then every unknown row in its incoming order.
template <class KeyOf>
void _sort_by(std::vector<ReviewListItem>& items, KeyOf key_of, bool desc) {
    using Key = typename decltype(key_of(items.front()))::value_type;
    // Each key is computed once and kept beside its item, so the sort does not lowercase text or
    // parse timestamps again at each comparison. The key owns its data, which lets the item be
    // moved right after it.
    std::vector<std::pair<Key, ReviewListItem>> known;
    std::vector<ReviewListItem> unknown;
    for (auto& item : items) {
        auto key = key_of(item);
        if (key)
            known.emplace_back(std::move(*key), std::move(item));
        else
            unknown.push_back(std::move(item));
    }
    // Descending swaps the operands instead of reversing the sorted list: a reversal would also
    // turn round the rows with equal keys and break the stable order.
    std::stable_sort(known.begin(), known.end(), [desc](const auto& a, const auto& b) {
        return desc ? b.first < a.first : a.first < b.first;
    });
    items.clear();
    for (auto& [key, item] : known) items.push_back(std::move(item));
    for (auto& item : unknown) items.push_back(std::move(item));
}

// Ranks by meaning, since alphabetical order would put "hard" before "medium". Case does not
// matter; a missing or unlisted difficulty has no rank, so _sort_by places it last in both
// directions.
std::optional<int> _difficulty_rank(const std::optional<std::string>& difficulty) {
    if (!difficulty) return std::nullopt;
    const std::string d = text::lower(*difficulty);
    if (d == "easy") return 0;
    if (d == "medium") return 1;
    if (d == "hard") return 2;
    return std::nullopt;
}

// An empty string counts as not set, just like a missing value. The result refers to one of the
// two arguments, so both must outlive its use, and it may itself be empty or missing when b is.
const std::optional<std::string>& _set_or(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return (a && !a->empty()) ? a : b;
}

// One sort link: the key goes into the address and is compared with the page's sort, the label is
// what the user reads.
struct SortKey {
    const char* key;
    const char* label;
};
// The links appear in this order. Each key must also be one that normalise_sort accepts and
// _sort_review_items handles; an unaccepted one would fall back to "due" and its link would never
// show as active.
constexpr SortKey SORT_LABELS[] = {
    {"due", "Due date"}, {"confidence", "Recall"}, {"category", "Category"},
    {"difficulty", "Difficulty"}, {"solved", "Last solved"},
};

// Needs due_day and overdue_days already filled in by build_reviews_page. With today the 10th, a
// due day of the 8th gives "2 days overdue", the 10th "Due today", the 11th "Due tomorrow" and the
// 13th "Due in 3 days".
std::string _when_due(const ReviewListItem& item, Date today) {
    if (item.overdue_days == 1) return "1 day overdue";
    if (item.overdue_days > 1) return std::to_string(item.overdue_days) + " days overdue";
    const int64_t ahead = item.due_day.days - today.days;
    if (ahead <= 0) return "Due today";
    if (ahead == 1) return "Due tomorrow";
    return "Due in " + std::to_string(ahead) + " days";
}

nlohmann::json _item_json(const ReviewListItem& item, Date today, Hues& hues) {
    const ScheduledRow& r = item.row;
    // Only what the list shows: a page holds every scheduled problem, and each value
    // costs an allocation or two to build and free.
    nlohmann::json j = nlohmann::json::object();
    auto put = [&j](const char* key, nlohmann::json value) { put_sorted(j, key, std::move(value)); };
    put("category", opt_json(r.category));
    put("diff_class", difficulty_class(r.difficulty));
    put("difficulty", opt_json(r.difficulty));
    put("due_label", scheduler::fmt_date(item.due_day));
    put("hue", hues(r.category));
    put("href", "/review/" + std::to_string(r.id));
    put("id", r.id);
    put("last_rating", opt_json(item.last_rating));
    put("last_reviewed", opt_json(item.last_reviewed));
    put("last_reviewed_label", date_label(item.last_reviewed));
    put("overdue", item.overdue_days > 0);
    put("rating_class", item.last_rating ? "r-" + *item.last_rating : "");
    put("reviews_label", item.review_count ? plural(item.review_count, "review", "reviews") : "Not reviewed yet");
    // The last success is preferred and the first one stands in when it is missing or empty, the
    // same choice the "solved" sort makes, so the label shows the time the row was sorted by.
    put("solved_label", date_label(_set_or(r.last_success_at, r.first_success_at)));
    put("title", r.title);
    put("when_due", _when_due(item, today));
    // The flag is false for a problem with no rating yet, because an empty optional never equals
    // "again".
    add_recall(j, item.retrievability, item.last_rating == "again");
    return j;
}

nlohmann::json _items_json(const std::vector<ReviewListItem>& items, Date today, Hues& hues) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : items) list.push_back(_item_json(item, today, hues));
    return list;
}

}  // namespace

// Returns the listed name itself, so a sort taken from an address can only become a known key; an
// unknown or empty one becomes "due".
std::string normalise_sort(std::string_view sort) {
    for (auto s : REVIEW_SORTS)
        if (s == sort) return std::string(s);
    return "due";
}

// Only the exact word "desc" gives descending order; other text, empty or in another case, means
// ascending.
std::string normalise_dir(std::string_view dir) { return dir == "desc" ? "desc" : "asc"; }

// Expects the items in ascending due order. For "due" ascending, or an unknown sort name, it
// leaves them as they came.
void _sort_review_items(std::vector<ReviewListItem>& items, std::string_view sort, std::string_view dir) {
    const bool desc = dir == "desc";
    if (items.empty()) return;
    if (sort == "confidence") {
        _sort_by(items, [](const ReviewListItem& i) { return i.retrievability; }, desc);
    } else if (sort == "category") {
        _sort_by(
            items,
            [](const ReviewListItem& i) {
                // Every row gets a key here, so none is set aside as unknown. A missing category
                // is keyed as "~", which sorts after the ASCII letters: such rows follow the
                // ordinary categories when ascending and lead them when descending. Titles order
                // the rows within a category.
                return std::optional<std::pair<std::string, std::string>>(
                    {text::lower(i.row.category.value_or("~")), text::lower(i.row.title)});
            },
            desc);
    } else if (sort == "difficulty") {
        _sort_by(
            items,
            [](const ReviewListItem& i) -> std::optional<std::pair<int, std::string>> {
                auto rank = _difficulty_rank(i.row.difficulty);
                if (!rank) return std::nullopt;
                // Due time orders the rows of one difficulty. Descending flips the whole pair, so
                // hard comes first and, within hard, the latest due time.
                return std::pair<int, std::string>{*rank, i.row.due_at};
            },
            desc);
    } else if (sort == "solved") {
        // Sites keep their own offsets, so solve times are compared as instants.
        _sort_by(
            items,
            [](const ReviewListItem& i) -> std::optional<int64_t> {
                auto when = scheduler::_parse_dt(_set_or(i.row.last_success_at, i.row.first_success_at));
                if (!when) return std::nullopt;
                return when->utc_us();
            },
            desc);
    } else if (desc) {
        std::reverse(items.begin(), items.end());
    }
}

ReviewsPage build_reviews_page(db::Connection& conn, std::string_view sort, std::string_view dir,
                               const DateTime& now) {
    return build_reviews_page(conn, sort, dir, StudyFilter{}, now);
}

ReviewsPage build_reviews_page(db::Connection& conn, std::string_view sort, std::string_view dir,
                               const StudyFilter& filter, const DateTime& now) {
    // Opened before the first query and held until the return, so it spans all the reads whose
    // results are combined below.
    const scheduler::ReadSnapshot snapshot(conn);
    ReviewsPage page;
    page.filter = filter;
    const FilterContext context = filter_context(conn, filter, now);
    const std::set<int64_t> suspended = services::suspended_problems(conn);
    page.patterns = services::catalog_patterns(conn);
    page.sort = normalise_sort(sort);
    page.dir = normalise_dir(dir);
    const Date today = scheduler::local_date(now);
    const auto relearn = scheduler::relearn_candidates(conn, now);
    page.relearn_count = static_cast<int64_t>(relearn.size());

    const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));
    std::vector<ReviewListItem> items;
    items.reserve(static_cast<size_t>(scheduler::count_cards(conn)));
    auto st = conn.prepare(SCHEDULED_SQL);
    while (st.step())
        if (!relearn.count(st.column(0).as_int())) items.push_back(_review_list_item(st, now, engine));
    // Due order, by index: the items themselves move once, into their list.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Due times are compared as stored text. The id settles ties, which std::sort would otherwise
    // leave in an arbitrary order.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::tie(items[a].row.due_at, items[a].row.id) < std::tie(items[b].row.due_at, items[b].row.id);
    });
    page.due.reserve(items.size());
    page.upcoming.reserve(items.size());
    // Counted before the filter, with suspended problems included: this is the total in "3 of 40
    // scheduled problems match".
    page.listed = static_cast<int64_t>(items.size());
    for (size_t i : order) {
        ReviewListItem& item = items[i];
        item.due_day = scheduler::local_date(parse_iso_strict(item.row.due_at));
        // Counts whole local days: due on the 8th and seen on the 10th gives 2. Due today or later
        // is clamped to 0.
        item.overdue_days = std::max<int64_t>(0, today.days - item.due_day.days);
        const bool is_suspended = suspended.count(item.row.id) > 0;
        if (filter.narrows()) {
            FilterSubject s;
            s.id = item.row.id;
            s.slug = item.row.slug;
            s.title = item.row.title;
            // The subject points into the item instead of copying, so the filter has to run before
            // the item is moved into a list below.
            s.category = &item.row.category;
            s.difficulty = &item.row.difficulty;
            s.has_card = true;
            s.reviewed = item.reviewed;
            s.learning = item.learning;
            s.due_day = item.due_day;
            s.suspended = is_suspended;
            if (item.last_rating) s.last_rating = *item.last_rating;
            s.recall = item.retrievability;
            if (!filter_matches(filter, context, s)) continue;
        }
        // Suspension is checked first, so a suspended problem stays out of the due and upcoming
        // lists and their counts however late it is.
        if (is_suspended)
            page.suspended.push_back(std::move(item));
        else
            (item.due_day <= today ? page.due : page.upcoming).push_back(std::move(item));
    }
    // Must come before the sorts below: the front of upcoming is the earliest due time only while
    // the list is still in due order. The suspended list is never re-sorted and keeps that order.
    if (!page.upcoming.empty()) page.next_up = page.upcoming.front().row.due_at;
    _sort_review_items(page.due, page.sort, page.dir);
    _sort_review_items(page.upcoming, page.sort, page.dir);
    return page;
}

// `now` should fall on the same local day as the one given to build_reviews_page. The due and
// upcoming split is already fixed, so a later day would label an upcoming problem "Due today".
nlohmann::json reviews_context(const ReviewsPage& page, const DateTime& now) {
    const Date today = scheduler::local_date(now);
    Hues hues;
    nlohmann::json sorts = nlohmann::json::array();
    for (const auto& s : SORT_LABELS) {
        const bool active = page.sort == s.key;
        // Clicking the active ascending column turns it descending; every other click starts
        // ascending. On a page sorted by due date ascending, the "Due date" link carries dir=desc
        // and "Recall" dir=asc.
        const std::string dir = active && page.dir == "asc" ? "desc" : "asc";
        sorts.push_back({{"key", s.key},
                         {"label", s.label},
                         {"href", std::string("/reviews?sort=") + s.key + "&dir=" + dir},
                         {"active", active},
                         {"arrow", active ? (page.dir == "desc" ? "↓" : "↑") : ""},
                         {"hint", active ? (page.dir == "desc" ? "descending; click for ascending"
                                                                 : "ascending; click for descending")
                                         : "click to sort"}});
    }
    const int64_t due_count = static_cast<int64_t>(page.due.size());
    const int64_t upcoming_count = static_cast<int64_t>(page.upcoming.size());
    const int64_t suspended_count = static_cast<int64_t>(page.suspended.size());
    const int64_t shown = due_count + upcoming_count + suspended_count;
    std::string match_text;
    if (page.filter.narrows())
        match_text = shown == 1 ? "1 of " + std::to_string(page.listed) + " scheduled problems matches"
                                : std::to_string(shown) + " of " + std::to_string(page.listed) +
                                      " scheduled problems match";
    const std::string filter_query = study_filter_query(page.filter);
    // Sorting keeps the filter, and filtering keeps the sort.
    if (!filter_query.empty())
        for (auto& s : sorts) s["href"] = s["href"].get<std::string>() + "&" + filter_query;
    nlohmann::json hidden = nlohmann::json::array();
    // Only values that differ from the defaults are carried along; normalise_sort and
    // normalise_dir turn an empty value into those same defaults.
    if (page.sort != "due") hidden.push_back({{"name", "sort"}, {"value", page.sort}});
    if (page.dir != "asc") hidden.push_back({{"name", "dir"}, {"value", page.dir}});
    return {
        {"suspended", _items_json(page.suspended, today, hues)},
        {"suspended_count", suspended_count},
        {"has_suspended", suspended_count > 0},
        {"match_text", match_text},
        {"filter", study_filter_context(page.filter, page.patterns, "", page.filter_errors)},
        {"filter_action", "/reviews"},
        {"filter_hidden", std::move(hidden)},
        {"filter_lists", false},
        {"page_script", "study_filter.js"},
        {"title", "Reviews"},
        {"due", _items_json(page.due, today, hues)},
        {"upcoming", _items_json(page.upcoming, today, hues)},
        {"sort", page.sort},
        {"dir", page.dir},
        {"sorts", std::move(sorts)},
        {"next_up", opt_json(page.next_up)},
        {"next_up_label", date_label(page.next_up)},
        {"relearn_count", page.relearn_count},
        {"has_relearn", page.relearn_count > 0},
        {"relearn_note", plural(page.relearn_count, "solved problem", "solved problems") +
                             " went 30+ days without a review — " +
                             (page.relearn_count == 1 ? "it's queued on Today as a fresh solve."
                                                      : "they're queued on Today as fresh solves.")},
        {"due_count", due_count},
        {"upcoming_count", upcoming_count},
        {"has_due", due_count > 0},
        {"has_upcoming", upcoming_count > 0},
        {"due_headline", due_count ? plural(due_count, "review", "reviews") + " due now" : "Nothing due right now"},
    };
}

}  // namespace drillwise::web
