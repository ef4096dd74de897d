#include "app/web/problems_page.h"

#include <algorithm>

#include "app/db.h"
#include "app/animations.h"
#include "app/config.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/scheduler/read_snapshot.h"
#include "app/web/browse_view.h"
#include "app/web/page_context.h"
#include "app/web/redirect.h"
#include "app/web/row_json.h"

namespace drillwise::web {

namespace {

struct Filter {
    const char* key;
    const char* label;
};
constexpr Filter FILTERS[] = {{"all", "All"}, {"solved", "Solved"}, {"unsolved", "Unsolved"}};

std::string _href(std::string_view flt, std::string_view category) {
    std::string href = "/problems?flt=" + form_encode(flt);
    if (!category.empty()) href += "&category=" + form_encode(category);
    return href;
}

nlohmann::json _tuple_json(const ProblemTuple& t, Hues& hues) {
    const ProblemRow& r = t.row;
    const bool positioned = t.position < NO_POSITION;
    nlohmann::json j = nlohmann::json::object();
    // Only what the list shows: a page holds every problem of the list, and each value
    // costs an allocation or two to build and free.
    auto put = [&j](const char* key, nlohmann::json value) { put_sorted(j, key, std::move(value)); };
    put("diff_class", difficulty_class(r.difficulty));
    put("due_label", date_label(r.due_at));
    put("has_animation", animations::for_slug(r.slug) != nullptr);
    put("href", "/review/" + std::to_string(r.id));
    put("hue", hues(r.category));
    put("position_label", positioned ? std::to_string(static_cast<int64_t>(t.position)) : "");
    put("row", {{"difficulty", opt_json(r.difficulty)}, {"title", r.title}});
    put("scheduled", r.due_at.has_value());
    put("solved", r.solved != 0);
    add_recall(j, t.retrievability);
    return j;
}

// What the list needs of every problem, in id order: the catalogue row, the solved
// state, the due time and the card (read in place for the recall, never copied).
constexpr const char* LIST_SQL = R"SQL(
    SELECT p.id, p.slug, p.title, p.difficulty, p.category, p.lists, p.list_positions,
           COALESCE(pr.solved_status, 0), rs.due_at, rs.card_json
    FROM problems p
    LEFT JOIN progress pr ON pr.problem_id = p.id
    LEFT JOIN review_state rs ON rs.problem_id = p.id
    ORDER BY p.id
)SQL";

// The problems on `list_key`, with their position there and their recall at `now`; the
// rows hold only LIST_SQL's columns.
std::vector<ProblemTuple> _listed(db::Connection& conn, std::string_view list_key, const DateTime& now) {
    std::vector<ProblemTuple> out;
    const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));
    auto st = conn.prepare(LIST_SQL);
    while (st.step()) {
        ProblemRow p;
        p.lists = text_at(st, 5);
        if (!on_list(p, list_key)) continue;
        read_catalogue_columns(st, p);
        p.list_positions = text_at(st, 6);
        p.solved = st.column(7).as_int() ? 1 : 0;
        p.due_at = opt_text_at(st, 8);
        const double position = position_in(p, list_key);
        const std::optional<double> retr = card_recall_at(st, 9, now, engine);
        out.push_back(ProblemTuple{position, std::move(p), retr});
    }
    return out;
}

}  // namespace

ProblemsPage build_problems_page(db::Connection& conn, std::string_view flt, std::string_view category,
                                 const DateTime& now) {
    const scheduler::ReadSnapshot snapshot(conn);
    ProblemsPage page;
    page.flt = std::string(flt);
    page.category = std::string(category);
    page.target = db::get_setting(conn, "target_list");

    // By position, stably (problems without one keep id order, last), sorted as
    // (position, index) pairs: the rows themselves move once, into the page.
    std::vector<ProblemTuple> listed = _listed(conn, page.target, now);
    std::vector<std::pair<double, size_t>> order;
    for (size_t i = 0; i < listed.size(); ++i) order.emplace_back(listed[i].position, i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [position, i] : order) {
        ProblemTuple& t = listed[i];
        if (!category.empty() && t.row.category != category) continue;
        if (flt == "solved" && !t.row.solved) continue;
        if (flt == "unsolved" && t.row.solved) continue;
        page.items.push_back(std::move(t));
    }
    page.groups = group_by_category(
        page.items, [](const ProblemTuple& t) -> const std::optional<std::string>& { return t.row.category; },
        [](const ProblemTuple& t) { return t.row.solved; });
    if (flt == "all")
        page.solved_count = std::count_if(page.items.begin(), page.items.end(),
                                          [](const ProblemTuple& t) { return t.row.solved != 0; });
    return page;
}

nlohmann::json problems_context(const ProblemsPage& page) {
    // The groups run over `items` in order; each tuple's JSON is made once, in its group.
    Hues hues;
    nlohmann::json groups = nlohmann::json::array();
    size_t next = 0;
    for (const auto& g : page.groups) {
        nlohmann::json rows = nlohmann::json::array();
        for (size_t k = 0; k < g.rows.size(); ++k) rows.push_back(_tuple_json(page.items[next++], hues));
        const int64_t total = static_cast<int64_t>(g.rows.size());
        groups.push_back({{"name", opt_json(g.name)},
                          {"name_label", g.name.value_or("Uncategorised")},
                          {"hue", hues(g.name)},
                          {"href", g.name ? _href(page.flt, *g.name) : ""},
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
        const bool active = key == "solved" ? solved_only : key == "unsolved" ? unsolved_only : !solved_only && !unsolved_only;
        filters.push_back({{"key", key}, {"label", f.label}, {"href", _href(key, page.category)}, {"active", active}});
    }

    const int64_t n = static_cast<int64_t>(page.items.size());
    std::string headline;
    if (page.solved_count)
        headline = std::to_string(*page.solved_count) + " of " + plural(n, "problem", "problems") + " solved";
    else
        headline = plural(n, "problem", "problems") + (solved_only ? " solved" : unsolved_only ? " to go" : "");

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
        {"clear_category_href", _href(page.flt, "")},
        {"has_items", n > 0},
        {"headline", headline},
    };
}

}  // namespace drillwise::web
