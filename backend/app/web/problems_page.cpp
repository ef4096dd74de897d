/*
 * Builds the problem list page in two stages: the first gathers a ProblemsPage from the database
 * under one read snapshot, the second turns that page into template JSON without a connection.
 * Rows are narrowed twice. The search and study filters drop them while they are read, and the
 * category and solved filters drop them after sorting by list position. Groups are then cut from
 * the surviving items, and the JSON stage walks groups and items in step, so both must keep the
 * same sequence. Links are rebuilt from the page's own filters, so following one keeps the other
 * choices.
 */
#include "app/web/problems_page.h"

#include <algorithm>

#include "app/db.h"
#include "app/animations.h"
#include "app/config.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/read_snapshot.h"
#include "app/services/catalog_queries.h"
#include "app/web/browse_view.h"
#include "app/web/page_context.h"
#include "app/web/params.h"
#include "app/web/redirect.h"
#include "app/web/row_json.h"

namespace drillwise::web {

namespace {

struct Filter {
    const char* key;
    const char* label;
};
// The order here is the order of the links on the page; each key is the flt value its link sends.
constexpr Filter FILTERS[] = {{"all", "All"}, {"solved", "Solved"}, {"unsolved", "Unsolved"}};

// The page's address with the solved filter `flt` and `filter`; its pattern goes by the
// parameter's older name, "category", which the group and filter links always used.
std::string _href(std::string_view flt, StudyFilter filter) {
    std::string href = "/problems?flt=" + form_encode(flt);
    if (!filter.pattern.empty()) href += "&category=" + form_encode(filter.pattern);
    // The pattern has already gone out as category, so the rest of the query is made without it.
    // The parameter is a copy, and the caller's filter keeps its pattern. With flt "solved" and
    // pattern "Graph" alone, the address is /problems?flt=solved&category=Graph.
    filter.pattern.clear();
    const std::string rest = study_filter_query(filter);
    if (!rest.empty()) href += "&" + rest;
    return href;
}

std::string _href(std::string_view flt, std::string_view category, StudyFilter filter) {
    // Replaces whatever pattern the filter had; an empty category therefore gives the link that
    // clears it.
    filter.pattern = std::string(category);
    return _href(flt, filter);
}

nlohmann::json _tuple_json(const ProblemTuple& t, Hues& hues) {
    const ProblemRow& r = t.row;
    // NO_POSITION is a marker and must not be shown, so such a row gets an empty label. Other
    // positions lose their fraction in the cast: 3.0 shows as 3, and 2.5 as 2.
    const bool positioned = t.position < NO_POSITION;
    nlohmann::json j = nlohmann::json::object();
    // Only what the list shows: a page holds every problem of the list, and each value
    // costs an allocation or two to build and free.
    auto put = [&j](const char* key, nlohmann::json value) { put_sorted(j, key, std::move(value)); };
    // The keys are handed to put_sorted in ascending order; put a new one in its alphabetical
    // place.
    put("diff_class", difficulty_class(r.difficulty));
    put("due_label", date_label(r.due_at));
    put("has_animation", animations::for_slug(r.slug) != nullptr);
    put("href", "/review/" + std::to_string(r.id));
    put("hue", hues(r.category));
    put("id", r.id);
    put("position_label", positioned ? std::to_string(static_cast<int64_t>(t.position)) : "");
    put("row", {{"difficulty", opt_json(r.difficulty)}, {"title", r.title}});
    put("scheduled", r.due_at.has_value());
    put("solved", r.solved != 0);
    put("suspended", t.suspended);
    add_recall(j, t.retrievability);
    return j;
}

// What the list needs of every problem, in id order: the catalogue row, the solved
// state, the due time and the card (read in place for the recall, never copied).
constexpr const char* LIST_SQL = R"SQL(
    SELECT p.id, p.slug, p.title, p.difficulty, p.category, p.lists, p.list_positions,
           COALESCE(pr.solved_status, 0), rs.due_at, rs.card_json, t.last_rating, m.suspended_at IS NOT NULL
    FROM problems p
    LEFT JOIN progress pr ON pr.problem_id = p.id
    LEFT JOIN review_state rs ON rs.problem_id = p.id
    LEFT JOIN review_totals t ON t.problem_id = p.id
    LEFT JOIN card_marks m ON m.problem_id = p.id
    ORDER BY p.id
)SQL";

// The problems on `list_key`, with their position there and their recall at `now`, that
// `filter` lets through; the rows hold only LIST_SQL's columns.
std::vector<ProblemTuple> _listed(db::Connection& conn, std::string_view list_key, const StudyFilter& filter,
                                  const FilterContext& context, const DateTime& now, int64_t& listed) {
    std::vector<ProblemTuple> out;
    const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));
    // Only these two states have the due time turned into a local day; under other states due_day
    // stays unset, so a new state that looks at the day must be added here.
    const bool needs_due = filter.state == "due" || filter.state == "overdue";
    auto st = conn.prepare(LIST_SQL);
    while (st.step()) {
        ProblemRow p;
        // Membership is tested before the other columns are read, so a problem off the list costs
        // one column.
        p.lists = text_at(st, 5);
        if (!on_list(p, list_key)) continue;
        // Counts before filter_matches has its say, which makes it the list's full size. It adds
        // to the caller's variable, which must start at 0.
        ++listed;
        read_catalogue_columns(st, p);
        p.list_positions = text_at(st, 6);
        p.solved = st.column(7).as_int() ? 1 : 0;
        p.due_at = opt_text_at(st, 8);
        FilterSubject s;
        if (auto card_text = st.column_text(9)) {
            // The card is parsed once, and the recall, reviewed and learning facts all come from
            // that one parse.
            const scheduler::fsrs::Card card = scheduler::card_from_json(*card_text);
            s.has_card = true;
            s.recall = scheduler::card_retrievability(card, now, engine);
            s.reviewed = card.last_review.has_value();
            // A card that was never reviewed is not learning, whatever its state; a reviewed one
            // is learning in any state but Review.
            s.learning = s.reviewed && card.state != scheduler::fsrs::State::Review;
        }
        if (needs_due && p.due_at) {
            // A due time that does not parse leaves due_day unset instead of failing the page.
            if (auto due = scheduler::_parse_dt(*p.due_at)) s.due_day = scheduler::local_date(*due);
        }
        const auto rating = st.column_text(10);
        if (rating) s.last_rating = *rating;
        s.suspended = st.column(11).as_int() != 0;
        s.id = p.id;
        s.slug = p.slug;
        s.title = p.title;
        // This and the next line store pointers into p, so filter_matches must run before p is
        // moved into the result.
        s.category = &p.category;
        s.difficulty = &p.difficulty;
        if (!filter_matches(filter, context, s)) continue;
        // Worked out only for rows that passed the filter, and before the move, since it reads
        // p.list_positions.
        const double position = position_in(p, list_key);
        out.push_back(ProblemTuple{position, std::move(p), s.recall, s.suspended});
    }
    return out;
}

}  // namespace

ProblemsPage build_problems_page(db::Connection& conn, std::string_view flt, std::string_view category,
                                 const DateTime& now) {
    // Leaves request.filter at its defaults, so the category given here becomes the pattern and
    // the target list is the one shown.
    ProblemsRequest request;
    request.flt = std::string(flt);
    request.category = std::string(category);
    return build_problems_page(conn, request, now);
}

ProblemsRequest read_problems_request(const Params& query) {
    ProblemsRequest r;
    // A missing flt means "all"; any other text is kept as it came, and the page builder decides
    // what it does.
    r.flt = query.text("flt", "all");
    r.filter = read_study_filter(query, r.filter_errors);
    r.mark_undo = query.opt_integer("mark_undo");
    r.message = query.text("message");
    r.error = query.text("error");
    return r;
}

ProblemsPage build_problems_page(db::Connection& conn, const ProblemsRequest& request, const DateTime& now) {
    // Declared first so that it lives until the return and spans all the reads below.
    const scheduler::ReadSnapshot snapshot(conn);
    ProblemsPage page;
    page.flt = request.flt;
    // The pattern filter and the older category parameter are one filter.
    page.filter = request.filter;
    // When both are given, the pattern wins and the older category is ignored.
    if (page.filter.pattern.empty()) page.filter.pattern = request.category;
    page.category = page.filter.pattern;
    // This view and the next one look into the page's own strings, so neither field may be
    // reassigned further down.
    const std::string_view category = page.category;
    const std::string_view flt = page.flt;
    page.filter_errors = request.filter_errors;
    page.target = db::get_setting(conn, "target_list");
    page.list = page.filter.list.empty() ? page.target : page.filter.list;
    page.message = request.message;
    page.error = request.error;
    page.bulk_errors = request.bulk_errors;
    page.bulk_action = request.bulk_action;
    page.bulk_date = request.bulk_date;
    // Comes after flt and filter are settled, because the address passed along is built from them.
    page.undo = find_card_mark_notice(conn, request.mark_undo, _href(page.flt, page.filter));
    page.patterns = services::catalog_patterns(conn);

    // The pattern is applied below, with the solved filter, so the groups still say how
    // far each category got; every other filter drops rows as they are read.
    StudyFilter row_filter = page.filter;
    row_filter.pattern.clear();
    const FilterContext context = filter_context(conn, row_filter, now);

    // By position, stably (problems without one keep id order, last), sorted as
    // (position, index) pairs: the rows themselves move once, into the page.
    std::vector<ProblemTuple> listed = _listed(conn, page.list, row_filter, context, now, page.listed);
    std::vector<std::pair<double, size_t>> order;
    for (size_t i = 0; i < listed.size(); ++i) order.emplace_back(listed[i].position, i);
    // Compares positions only, so ties stay in index order. Rows at indexes 0 to 3 with positions
    // 3, none, 1, none come out as 2, 0, 1, 3.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [position, i] : order) {
        ProblemTuple& t = listed[i];
        // An empty optional differs from any text, so choosing a category also drops the
        // uncategorised problems.
        if (!category.empty() && t.row.category != category) continue;
        if (flt == "solved" && !t.row.solved) continue;
        if (flt == "unsolved" && t.row.solved) continue;
        // Each index occurs once in the order, so no tuple is read again after it has been moved
        // from.
        page.items.push_back(std::move(t));
    }
    // The groups take copies, so page.items stays whole for the JSON stage. Categories A, A, B, A
    // in list order make three groups, not two.
    page.groups = group_by_category(
        page.items, [](const ProblemTuple& t) -> const std::optional<std::string>& { return t.row.category; },
        [](const ProblemTuple& t) { return t.row.solved; });
    // An unknown flt also keeps both solved and unsolved rows, but gets no count, and the headline
    // then gives just the number of problems.
    if (flt == "all")
        page.solved_count = std::count_if(page.items.begin(), page.items.end(),
                                          [](const ProblemTuple& t) { return t.row.solved != 0; });
    return page;
}

nlohmann::json problems_context(const ProblemsPage& page) {
    // The groups run over `items` in order; each tuple's JSON is made once, in its group.
    Hues hues;
    nlohmann::json groups = nlohmann::json::array();
    // Runs on across the groups: after a first group of 2 rows, the second starts at items[2].
    // This holds because every item went into exactly one group, in order.
    size_t next = 0;
    for (const auto& g : page.groups) {
        nlohmann::json rows = nlohmann::json::array();
        for (size_t k = 0; k < g.rows.size(); ++k) rows.push_back(_tuple_json(page.items[next++], hues));
        const int64_t total = static_cast<int64_t>(g.rows.size());
        // A group without a category gets an empty href, as there is no name to filter by. The
        // width is a whole percentage rounded down, so 1 solved of 3 gives 33.
        groups.push_back({{"name", opt_json(g.name)},
                          {"name_label", g.name.value_or("Uncategorised")},
                          {"hue", hues(g.name)},
                          {"href", g.name ? _href(page.flt, *g.name, page.filter) : ""},
                          {"rows", std::move(rows)},
                          {"solved", g.solved},
                          {"total", total},
                          {"solved_label", std::to_string(g.solved) + "/" + std::to_string(total)},
                          {"solved_width", total ? g.solved * 100 / total : 0}});
    }

    const bool solved_only = page.flt == "solved";
    const bool unsolved_only = page.flt == "unsolved";
    nlohmann::json filters = nlohmann::json::array();
    for (const auto& f : FILTERS) {
        const std::string key = f.key;
        // "All" is active for any flt other than the two known ones, which matches how the rows
        // were filtered.
        const bool active = key == "solved" ? solved_only : key == "unsolved" ? unsolved_only : !solved_only && !unsolved_only;
        filters.push_back({{"key", key}, {"label", f.label}, {"href", _href(key, page.category, page.filter)}, {"active", active}});
    }

    const int64_t n = static_cast<int64_t>(page.items.size());
    // With 40 problems of which 12 are solved, "all" reads "12 of 40 problems solved", "solved"
    // reads "12 problems solved" and "unsolved" reads "28 problems to go".
    std::string headline;
    if (page.solved_count)
        headline = std::to_string(*page.solved_count) + " of " + plural(n, "problem", "problems") + " solved";
    else
        headline = plural(n, "problem", "problems") + (solved_only ? " solved" : unsolved_only ? " to go" : "");
    // How many of the list pass the search and filters, when any narrows it.
    std::string match_text;
    if (page.filter.narrows() || solved_only || unsolved_only)
        match_text = n == 1 ? "1 of " + std::to_string(page.listed) + " problems matches"
                            : std::to_string(n) + " of " + std::to_string(page.listed) + " problems match";

    nlohmann::json bulk_actions = nlohmann::json::array();
    for (const auto& [value, label] : std::initializer_list<std::pair<const char*, const char*>>{
             {"suspend", "Suspend"}, {"resume", "Resume"}, {"reset", "Reset"}, {"due", "Set due date"}})
        bulk_actions.push_back({{"value", value}, {"label", label}, {"selected", page.bulk_action == value}});
    // All three fields start as null so that the template finds each key even without an error;
    // refused fields then overwrite theirs.
    nlohmann::json bulk_errors = {{"ids", nullptr}, {"action", nullptr}, {"date", nullptr}};
    for (const auto& [k, v] : page.bulk_errors) bulk_errors[k] = v;

    // A list without a known label is shown by its key. The hidden flt field keeps the solved
    // filter when the filter form is sent; it is left out for "all", which is what a missing flt
    // is read as.
    return {
        {"title", "Problems"},
        {"item_count", n},
        {"flt", page.flt},
        {"groups", std::move(groups)},
        {"solved_count", page.solved_count ? nlohmann::json(*page.solved_count) : nlohmann::json(nullptr)},
        {"target", page.target},
        {"target_label", config::known_list_label(page.target).value_or(page.target)},
        {"category", page.category},
        {"filters", std::move(filters)},
        {"has_category", !page.category.empty()},
        {"category_hue", _cat_hue(page.category)},
        {"clear_category_href", _href(page.flt, "", page.filter)},
        {"has_items", n > 0},
        {"headline", headline},
        {"list_label", config::known_list_label(page.list).value_or(page.list)},
        {"match_text", match_text},
        {"filter", study_filter_context(page.filter, page.patterns, page.list, page.filter_errors)},
        {"undo", undo_notice_context(page.undo)},
        {"message", page.message},
        {"error", page.error},
        {"bulk_actions", std::move(bulk_actions)},
        {"bulk_errors", std::move(bulk_errors)},
        {"bulk_date", page.bulk_date},
        {"here", _href(page.flt, page.filter)},
        {"filter_action", "/problems"},
        {"filter_hidden", page.flt == "all" ? nlohmann::json::array()
                                            : nlohmann::json::array({{{"name", "flt"}, {"value", page.flt}}})},
        {"filter_lists", true},
        {"page_script", "study_filter.js"},
    };
}

}  // namespace drillwise::web
