/*
 * Builds the day's plan by reading settings and pace, then the relearn candidates, and only then
 * the reviews, because the review selection takes the candidates as input. The new-problem target
 * is set from the pace, cut for a heavy review load and for problems already solved today, then
 * filled with relearn items first and new problems after. The standing of a single problem comes
 * from the same settings and candidates through a lighter listing, and has to stay in step with
 * the full plan.
 */
#include "app/scheduler/daily_plan.h"

#include <algorithm>
#include <cmath>

#include "app/db.h"
#include "app/numbers.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/new_problems.h"
#include "app/scheduler/plan_settings.h"
#include "app/scheduler/read_snapshot.h"
#include "app/scheduler/relearn.h"
#include "app/scheduler/review_queue.h"
#include "app/scheduler/not_suspended.h"

namespace drillwise::scheduler {

namespace {

struct DayCounts {
    int64_t cards = 0;
    int64_t reviews_done_today = 0;
    int64_t solved_today = 0;
};

// The plan's three counts in one statement. Problems first solved today count against
// today's new problems: a first solve dated today, or a "newly_solved" prompt detected
// today (a solve without a date).
DayCounts _day_counts(db::Connection& conn, const std::string& midnight) {
    // The OR with EXISTS counts a problem once even if it has both a dated first solve and a
    // prompt from today. A SELECT of bare subqueries yields exactly one row and COUNT is never
    // null, so the row is read unchecked.
    auto row = conn.query_one(
        "SELECT (SELECT COUNT(*) FROM review_state rs WHERE " + not_suspended("rs.problem_id") + "), "
        "(SELECT COUNT(*) FROM reviews WHERE reviewed_at >= ?1), "
        "(SELECT COUNT(*) FROM progress pr WHERE pr.solved_status = 1 AND ("
        "(pr.first_success_at IS NOT NULL AND pr.first_success_at >= ?1) OR EXISTS ("
        "SELECT 1 FROM pending_events e WHERE e.problem_id = pr.problem_id "
        "AND e.kind = 'newly_solved' AND e.detected_at >= ?1)))",
        {midnight});
    return {(*row)[0].as_int(), (*row)[1].as_int(), (*row)[2].as_int()};
}

// Says how many of the candidates the list holds today: a line claiming they are
// "queued here" over a list that shows none of them reads as a count gone wrong.
std::string _relearn_note(size_t candidates, size_t shown) {
    // The caller asks for this only when candidates exceed shown, so the last branch has a rest of
    // at least 1: with 3 candidates and 1 shown it reads "1 is queued here", "the other 2".
    std::string note = std::to_string(candidates) + " solved problem" + (candidates == 1 ? "" : "s") + " went " +
                       std::to_string(RELEARN_AFTER_DAYS) + "+ days without a review — ";
    if (shown == 0)
        return note + (candidates == 1 ? "it returns" : "they return") +
               " as fresh solves on a study day with room for new problems.";
    const size_t rest = candidates - shown;
    return note + std::to_string(shown) + (shown == 1 ? " is" : " are") + " queued here as fresh solves, the other " +
           std::to_string(rest) + " on coming study days.";
}

}  // namespace

int64_t heavy_load_threshold(int64_t max_reviews_per_day) {
    // Without the floor of 1, a cap of 0 would give a threshold of 0, which a day with no due
    // reviews already reaches.
    return std::max<int64_t>(1, int64_t(round_half_even(0.75 * double(max_reviews_per_day))));
}

int64_t new_per_study_day(const PaceInfo& pace, int64_t max_new) {
    // Rounded up so that a fractional pace does not fall behind: 1.2 a day becomes 2, unless
    // max_new is lower.
    if (pace.required_pace) return std::min(max_new, int64_t(std::ceil(*pace.required_pace)));
    if (pace.remaining_new > 0) return std::min<int64_t>(max_new, 2);
    return 0;
}

DailyPlan build_daily_plan(db::Connection& conn, std::optional<DateTime> now_arg, bool all_reviews) {
    // Declared before the first query and destroyed on return, so it spans every read the plan
    // combines.
    const ReadSnapshot snapshot(conn);
    const DateTime now = now_arg ? *now_arg : now_utc();
    const PlanSettings settings = read_plan_settings(conn);
    const Date today = local_date(now);
    const std::string midnight = local_midnight_iso(today);
    const int64_t max_new = settings.max_new_per_day;
    const int64_t max_reviews = settings.max_reviews_per_day;

    DailyPlan plan;
    plan.is_study_day = settings.study_days.count(today.weekday()) > 0;
    plan.pace = compute_pace(conn, settings, today);
    const PaceInfo& pace = *plan.pace;

    const auto relearn = relearn_candidates(conn, now);
    auto due = reviews_due(conn, settings, now, all_reviews ? std::optional<int64_t>(-1) : std::nullopt, relearn);
    plan.reviews = std::move(due.reviews);
    plan.total_reviews_due = due.total_due;

    const DayCounts counts = _day_counts(conn, midnight);
    // Of 50 cards with 8 due and 3 relearn candidates, 39 are upcoming. The due count is the one
    // before the cap, so due reviews left off the list are not counted as upcoming.
    plan.upcoming_count = std::max<int64_t>(0, counts.cards - plan.total_reviews_due - int64_t(relearn.size()));

    // Looks ahead only when nothing is due; reviewing_ahead stays false if that list is empty too.
    if (all_reviews && plan.total_reviews_due == 0) {
        plan.reviews = upcoming_reviews(conn, now, max_reviews, relearn);
        plan.reviewing_ahead = !plan.reviews.empty();
    }

    plan.reviews_done_today = counts.reviews_done_today;
    plan.solved_today = counts.solved_today;

    int64_t target_new = 0;
    if (!plan.is_study_day) {
        plan.notes.push_back("Today is a rest day — no new problems scheduled.");
    } else {
        target_new = new_per_study_day(pace, max_new);
        // Needs a target above 1, so a heavy load never removes the day's last new problem. With a
        // cap of 8 the threshold is 6, and 6 due reviews turn a target of 3 into 2.
        if (pace.required_pace && plan.total_reviews_due >= heavy_load_threshold(max_reviews) && target_new > 1) {
            --target_new;
            plan.notes.push_back("Heavy review load today — new-problem count reduced by one.");
        }
    }
    // Solves are subtracted after the heavy-load cut; a target of 2 with 3 solved gives 0, not -1.
    target_new = std::max<int64_t>(0, target_new - plan.solved_today);

    plan.new_problems = _relearn_items(conn, relearn, today, target_new);
    const size_t relearn_shown = plan.new_problems.size();
    // Relearn items use up the same target: of 3 places, 2 relearn items leave 1 for a new
    // problem.
    const int64_t rest = target_new - int64_t(relearn_shown);
    for (auto& item : select_new_problems(conn, settings, rest, pace)) plan.new_problems.push_back(std::move(item));

    // Also on a rest day, when none could be shown: the user should know they wait.
    if (relearn.size() > relearn_shown) plan.notes.push_back(_relearn_note(relearn.size(), relearn_shown));
    return plan;
}

ReviewStanding review_standing(db::Connection& conn, const DateTime& now, bool all_reviews, int64_t problem_id) {
    const ReadSnapshot snapshot(conn);
    const PlanSettings settings = read_plan_settings(conn);
    // Takes the same settings, time and relearn candidates as build_daily_plan uses; a change to
    // the selection there has to be matched here, or the two disagree about what is listed.
    const ListedReviews listed = listed_reviews(conn, settings, now, all_reviews, relearn_candidates(conn, now));
    ReviewStanding out;
    out.left = int64_t(listed.problem_ids.size());
    out.in_plan = std::find(listed.problem_ids.begin(), listed.problem_ids.end(), problem_id) != listed.problem_ids.end();
    out.reviewing_ahead = listed.ahead;
    out.due = listed.due;
    // The same lower bound as in _day_counts, so done_today equals the plan's reviews_done_today.
    out.done_today = conn.scalar("SELECT COUNT(*) FROM reviews WHERE reviewed_at >= ?",
                                 {local_midnight_iso(local_date(now))})
                         .as_int();
    return out;
}

}  // namespace drillwise::scheduler
