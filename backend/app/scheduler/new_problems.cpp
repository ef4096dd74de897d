/*
 * Picks the next unsolved problems of the target list in three passes. The query returns every
 * unsolved problem that is not suspended, and the loop over it keeps those on the list as
 * candidates, which are then sorted by list position. One forward walk over the sorted candidates
 * takes problems until the count is met, setting a Hard one aside when something easier is near.
 * The last loop copies the picks out and words the reason for each.
 */
#include "app/scheduler/new_problems.h"

#include <algorithm>
#include <deque>

#include "app/config.h"
#include "app/scheduler/list_membership.h"
#include "app/scheduler/plan_settings.h"
#include "app/scheduler/not_suspended.h"

namespace drillwise::scheduler {

namespace {

// Problems without a position in the list come after every positioned one.
constexpr double NO_POSITION = 1'000'000'000;

// How far ahead a Hard candidate looks for something easier before it is deferred.
constexpr size_t HARD_LOOKAHEAD = 3;

struct Candidate {
    NewItem item;
    double position = NO_POSITION;
    bool hard = false;
};

// A key without a known label is shown as it is, so the reason never has a gap in its sentence.
std::string _list_label(const std::string& list_key) {
    return config::known_list_label(list_key).value_or(list_key);
}

}  // namespace

std::vector<NewItem> select_new_problems(db::Connection& conn, const PlanSettings& settings, int64_t count,
                                         const PaceInfo& pace) {
    std::vector<NewItem> out;
    if (count <= 0) return out;
    const std::string& target = settings.target_list;

    std::vector<Candidate> candidates;
    auto st = conn.prepare(
        "SELECT p.id, p.slug, p.title, p.difficulty, p.category, p.url, p.lists, p.list_positions "
        "FROM problems p LEFT JOIN progress pr ON pr.problem_id = p.id "
        "WHERE (pr.problem_id IS NULL OR pr.solved_status = 0) AND " +
        not_suspended("p.id") + " ORDER BY p.id");
    while (st.step()) {
        if (!list_contains(st.column_text(6).value_or(""), target)) continue;
        Candidate c;
        c.item.problem_id = st.column(0).as_int();
        c.item.slug = st.column(1).text_or_empty();
        c.item.title = st.column(2).text_or_empty();
        c.item.difficulty = st.column(3).opt_text();
        c.item.category = st.column(4).opt_text();
        c.item.url = st.column(5).opt_text();
        c.position = list_position(st.column_text(7).value_or(""), target).value_or(NO_POSITION);
        // The match is exact, and a missing difficulty compares unequal to "Hard", so such a
        // problem counts as easier.
        c.hard = c.item.difficulty == "Hard";
        candidates.push_back(std::move(c));
    }
    // Stability matters: the rows arrive ordered by id, so equal positions, including all those at
    // NO_POSITION, stay in id order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.position < b.position; });

    // Spacing Hard problems: a second Hard joins the picks only when none of the next
    // three candidates is easier, or once the list has run out.
    std::vector<const Candidate*> picked;
    // Both containers hold pointers into `candidates`, which must not grow or be reordered from
    // here on.
    std::deque<const Candidate*> deferred;
    bool hard_picked = false;
    size_t cursor = 0;
    // With H1 E2 H3 E4 and a count of 4, H1 and E2 are taken, H3 waits because E4 follows, E4 is
    // taken, and H3 comes last. With a count of 3 the walk stops before H3 is reached again.
    while (int64_t(picked.size()) < count && (cursor < candidates.size() || !deferred.empty())) {
        if (cursor < candidates.size()) {
            const Candidate& c = candidates[cursor++];
            if (c.hard && hard_picked) {
                // `cursor` is already past `c`, so the window starts at the next candidate. It is
                // cut at the end of the list: at index 8 of 10 it holds one candidate, and after
                // the last one it is empty, so the Hard problem is picked.
                size_t end = std::min(candidates.size(), cursor + HARD_LOOKAHEAD);
                bool easier_follows = std::any_of(candidates.begin() + cursor, candidates.begin() + end,
                                                  [](const Candidate& n) { return !n.hard; });
                if (easier_follows) {
                    deferred.push_back(&c);
                    continue;
                }
            }
            picked.push_back(&c);
            // Once set, this stays set for the whole call, however many easier picks come after.
            hard_picked = hard_picked || c.hard;
        } else {
            picked.push_back(deferred.front());
            deferred.pop_front();
            hard_picked = true;
        }
    }

    const std::string label = _list_label(target);
    for (size_t i = 0; i < picked.size(); ++i) {
        NewItem item = picked[i]->item;
        // Place is tested before difficulty, so a Hard problem in first place gets the general
        // wording.
        if (i == 0)
            item.why = "Next unsolved problem in your " + label + " progression.";
        else if (picked[i]->hard)
            item.why = "Next Hard in your " + label + " progression.";
        else if (pace.deadline)
            item.why = "Keeps you on pace for your deadline.";
        else
            item.why = "Next unsolved problem in your " + label + " progression.";
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace drillwise::scheduler
