/*
 * Finds problems that were solved long ago but never reviewed, and turns them into plan entries.
 * relearn_candidates makes the whole selection in SQL and returns a map from problem id to solve
 * text. _relearn_items takes such a map, puts the oldest solves first, cuts the list to the count
 * and looks up each remaining problem for its details.
 */
#include "app/scheduler/relearn.h"

#include <algorithm>

#include "app/scheduler/localtime.h"
#include "app/scheduler/not_suspended.h"

namespace drillwise::scheduler {

std::map<int64_t, std::string> relearn_candidates(db::Connection& conn, const DateTime& now) {
    // The comparison in the query is inclusive, so a solve exactly at the cutoff qualifies.
    // Comparing as text relies on stored times having the same ISO form as to_iso gives.
    const std::string cutoff =
        to_iso(DateTime::from_utc_us(now.utc_us() - int64_t(RELEARN_AFTER_DAYS) * US_PER_DAY));
    // The latest solve is compared as text, the way every stored timestamp is; "no
    // in-app review" is read from the running totals (review_totals.h), one row per
    // problem, instead of searching the reviews.
    auto st = conn.prepare(
        "SELECT rs.problem_id, COALESCE(pr.last_success_at, pr.first_success_at) AS latest "
        "FROM review_state rs JOIN progress pr ON pr.problem_id = rs.problem_id "
        "LEFT JOIN review_totals t ON t.problem_id = rs.problem_id "
        "WHERE COALESCE(pr.last_success_at, pr.first_success_at) IS NOT NULL "
        "AND COALESCE(pr.last_success_at, pr.first_success_at) <= ? "
        "AND COALESCE(t.reviews, 0) = 0 AND " +
        not_suspended("rs.problem_id"));
    st.bind({cutoff});
    std::map<int64_t, std::string> out;
    while (st.step()) out.emplace(st.column(0).as_int(), st.column(1).text_or_empty());
    return out;
}

std::vector<NewItem> _relearn_items(db::Connection& conn, const std::map<int64_t, std::string>& candidates,
                                    Date today, int64_t count) {
    std::vector<NewItem> items;
    if (count <= 0 || candidates.empty()) return items;
    // The map is ordered by id, so with the stable sort equal solve texts stay in id order.
    std::vector<std::pair<int64_t, std::string>> oldest_first(candidates.begin(), candidates.end());
    std::stable_sort(oldest_first.begin(), oldest_first.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    // Cutting before the lookups keeps them to at most `count` queries.
    if (int64_t(oldest_first.size()) > count) oldest_first.resize(size_t(count));

    for (const auto& [problem_id, solved_at] : oldest_first) {
        auto row = conn.query_one("SELECT id, slug, title, difficulty, category, url FROM problems WHERE id = ?",
                                  {problem_id});
        if (!row) continue;
        auto solved = _parse_dt(solved_at);
        // Counts calendar days between local dates, not elapsed hours: today at day 135 and a
        // solve on day 100 give 35. When parsing yields no time, the threshold of 30 is used.
        int64_t days = solved ? today.days - local_date(*solved).days : RELEARN_AFTER_DAYS;
        NewItem item;
        item.problem_id = problem_id;
        item.slug = (*row)["slug"].text_or_empty();
        item.title = (*row)["title"].text_or_empty();
        item.difficulty = (*row)["difficulty"].opt_text();
        item.category = (*row)["category"].opt_text();
        item.url = (*row)["url"].opt_text();
        item.why = "Solved " + std::to_string(days) + " days ago and never reviewed — treat it as a fresh solve.";
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace drillwise::scheduler
