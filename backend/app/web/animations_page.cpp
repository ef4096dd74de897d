/*
 * Builds the animation catalogue in two stages: database rows are joined to the catalogue and
 * sorted, then the finished page becomes template values. The first stage does the reading and the
 * second works only on the page in memory. Grouping follows the sort, because the groups are runs
 * of neighbours in the final order.
 */
#include "app/web/animations_page.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "app/db.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/scheduler/read_snapshot.h"
#include "app/web/browse_view.h"

namespace drillwise::web {

namespace {

// Called for the flat list and again for the groups, so a problem looks the same in both.
nlohmann::json _item_json(const AnimatedProblem& a) {
    nlohmann::json entries = nlohmann::json::array();
    for (size_t k = 0; k < a.entries.size(); ++k)
        entries.push_back({{"title", a.entries[k].title},
                           {"template", a.entries[k].template_name},
                           {"number", std::to_string(k + 1)}});
    // Signed because `plural` takes an `int64_t`.
    const int64_t n = static_cast<int64_t>(a.entries.size());
    nlohmann::json j = nlohmann::json::object();
    j["row"] = problem_row_json(a.row);
    j["entries"] = std::move(entries);
    j["retrievability"] = a.retrievability ? nlohmann::json(*a.retrievability) : nlohmann::json(nullptr);
    j["href"] = "/review/" + std::to_string(a.row.id);
    j["hue"] = hue_json(a.row.category);
    j["diff_class"] = difficulty_class(a.row.difficulty);
    j["solved"] = a.row.solved != 0;
    j["entries_label"] = plural(n, "animation", "animations");
    // Adds its keys to `j`, which must already be an object.
    add_recall(j, a.retrievability);
    return j;
}

}  // namespace

AnimationsPage build_animations_page(db::Connection& conn, const DateTime& now) {
    // Taken before the first read and held until the function returns, so the settings and the
    // problem rows belong to one state of the database.
    const scheduler::ReadSnapshot snapshot(conn);
    const std::string target = db::get_setting(conn, "target_list");
    const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));
    std::vector<std::string> slugs;
    // All slugs are collected first so that the rows come from one call instead of one per
    // problem.
    for (const auto& [slug, entries] : animations::BY_SLUG()) slugs.push_back(slug);
    std::map<std::string, ProblemRow, std::less<>> by_slug;
    for (auto& row : read_problem_rows(conn, slugs)) {
        // The key is copied out before the row is moved into the map.
        std::string slug = row.slug;
        by_slug.emplace(std::move(slug), std::move(row));
    }
    std::vector<std::pair<double, AnimatedProblem>> found;
    for (const auto& [slug, entries] : animations::BY_SLUG()) {
        auto row = by_slug.find(slug);
        if (row == by_slug.end()) continue;
        // Position and recall are worked out here because the row is moved away when the item is
        // built below.
        const double position = position_in(row->second, target);
        std::optional<double> retr;
        // Without a stored card `retr` stays null, which the lists show as unknown recall rather
        // than 0%.
        if (row->second.card_json) retr = scheduler::retrievability(*row->second.card_json, now, engine);
        found.emplace_back(position, AnimatedProblem{std::move(row->second), entries, retr});
    }
    // Position decides and title breaks ties: (3, "B") comes before (3, "C"), and both before (5,
    // "A"). Entries equal in both keep their catalogue order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.row.title) < std::tie(b.first, b.second.row.title);
    });

    AnimationsPage page;
    // The position has done its work in the sort and is dropped here.
    for (auto& [position, item] : found) page.items.push_back(std::move(item));
    page.groups = group_by_category(
        page.items, [](const AnimatedProblem& a) -> const std::optional<std::string>& { return a.row.category; },
        [](const AnimatedProblem& a) { return a.row.solved; });
    return page;
}

nlohmann::json animations_context(const AnimationsPage& page) {
    nlohmann::json items = nlohmann::json::array();
    // Counts animations, not problems: two problems with 1 and 3 entries give "4 step-through
    // animations for 2 problems".
    int64_t animations = 0;
    for (const auto& a : page.items) {
        items.push_back(_item_json(a));
        animations += static_cast<int64_t>(a.entries.size());
    }
    nlohmann::json groups = nlohmann::json::array();
    for (const auto& g : page.groups) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& a : g.rows) rows.push_back(_item_json(a));
        // `name` stays null for a group without a category, so the template can tell it from a
        // real one, while `name_label` always has text to show.
        groups.push_back({{"name", g.name ? nlohmann::json(*g.name) : nlohmann::json(nullptr)},
                          {"name_label", g.name.value_or("Uncategorised")},
                          {"hue", hue_json(g.name)},
                          {"rows", std::move(rows)}});
    }
    const int64_t n = static_cast<int64_t>(page.items.size());
    return {
        {"title", "Animations"},
        {"items", std::move(items)},
        {"groups", std::move(groups)},
        {"has_items", n > 0},
        {"headline", plural(animations, "step-through animation", "step-through animations") + " for " +
                         plural(n, "problem", "problems")},
    };
}

}  // namespace drillwise::web
