/*
 * Gathers what the Today page shows and turns it into the template's context. build_today_page
 * does the database reading: it takes the day's plan, sorts its new problems into open and already
 * rated today, and adds the account name, greeting, undo notice and history state. today_context
 * and its helpers then work from the finished TodayPage without a connection. The two halves share
 * one arrangement: `new_items` holds the open problems first and the ones rated today after them,
 * with `new_open` counting the first group.
 */
#include "app/web/today_page.h"

#include <cmath>

#include "app/animations.h"
#include "app/config.h"
#include "app/db.h"
#include "app/numbers.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/problem_reviews.h"
#include "app/web/page_context.h"
#include "app/web/render.h"
#include "app/web/review_choices.h"
#include "app/web/row_json.h"

namespace drillwise::web {

namespace {

using nlohmann::json;

// nullopt when the problem has no rating yet. Otherwise `when` is worded to follow a rating:
// "today", or a local date such as "on Mar 3", without a leading zero.
std::optional<NewItemRating> _new_item_rating(db::Connection& conn, int64_t problem_id, const Date& today) {
    const auto latest = scheduler::latest_rating(conn, problem_id);
    if (!latest) return std::nullopt;
    const std::string& at = latest->reviewed_at;
    // Days are compared in local time, because a rating given late in the evening can already
    // carry the next UTC date, or the previous one in zones ahead of UTC.
    const bool today_rated = scheduler::local_date(parse_iso_strict(at)) == today;
    return NewItemRating{latest->rating, today_rated,
                         today_rated ? std::string("today")
                                     : "on " + strf("%b %-d", to_iso(to_offset(parse_iso_strict(at), local_tz())))};
}

// The text before the first blank, or the whole name when it has none.
std::string _first_word(const std::string& name) {
    auto blank = name.find(' ');
    return blank == std::string::npos ? name : name.substr(0, blank);
}

// A plan entry with what the list shows beside the planner's fields.
json _item_common(int64_t problem_id, const std::string& slug, const std::string& title,
                  const std::optional<std::string>& difficulty, const std::optional<std::string>& category,
                  const std::optional<std::string>& url, const std::string& why, bool more) {
    // Used for due reviews and new problems alike, so both lists offer the template the same
    // fields; missing optional ones become null. `more` goes into the link so the review page
    // knows the user asked for further reviews.
    return {{"problem_id", problem_id},
            {"slug", slug},
            {"title", title},
            {"difficulty", opt_json(difficulty)},
            {"category", opt_json(category)},
            {"url", opt_json(external_link(url))},
            {"why", why},
            {"hue", hue_json(category)},
            {"diff_class", difficulty_class(difficulty)},
            {"has_animation", animations::for_slug(slug) != nullptr},
            {"href", "/review/" + std::to_string(problem_id) + (more ? "?more=1" : "")}};
}

// Where Today sends the user when no study day is left: the setting the pace names.
json _pace_fix(const std::optional<scheduler::StudyDaysBlocked>& blocked) {
    // null when nothing blocks the pace, so the page has no link to show. The part after "#" has
    // to match an element's id on the settings page.
    if (!blocked) return nullptr;
    switch (*blocked) {
        case scheduler::StudyDaysBlocked::deadline_reached:
            return {{"href", "/settings#deadline"}, {"label", "Change the deadline"}};
        case scheduler::StudyDaysBlocked::buffer:
            return {{"href", "/settings#buffer_days"}, {"label", "Change the buffer days"}};
        case scheduler::StudyDaysBlocked::no_study_days:
        case scheduler::StudyDaysBlocked::weekdays:
            return {{"href", "/settings#days-label"}, {"label", "Choose study days"}};
    }
    return nullptr;
}

json _pace_json(const scheduler::PaceInfo& p, bool review_backlog) {
    // Rounded to a whole percent: 1 of 3 solved gives 33. An empty list gives 0, which avoids a
    // division by zero.
    const int pct =
        p.total_in_list > 0 ? int(std::lround(100.0 * double(p.solved_in_list) / double(p.total_in_list))) : 0;
    // `on_track` has three states. While it is unset, both `behind` and `ahead` are false, so the
    // page claims neither.
    return {{"target_list", p.target_list},
            {"target_label", config::known_list_label(p.target_list).value_or(p.target_list)},
            {"deadline", p.deadline ? json(p.deadline->iso()) : json(nullptr)},
            {"total_in_list", p.total_in_list},
            {"solved_in_list", p.solved_in_list},
            {"remaining_new", p.remaining_new},
            {"active_days_remaining", p.active_days_remaining},
            {"required_pace", p.required_pace ? json(*p.required_pace) : json(nullptr)},
            {"on_track", p.on_track ? json(*p.on_track) : json(nullptr)},
            {"behind", p.on_track.has_value() && !*p.on_track},
            // A pace "On track" while reviews pile up beyond the cap is no good news.
            {"ahead", p.on_track.value_or(false) && !review_backlog},
            {"message", p.message},
            {"fix", _pace_fix(p.blocked)},
            {"solved_pct", pct}};
}

// "Coming up" counts the cards after today; beside overdue ones it says so, or a set that
// is all overdue reads as if no card existed.
std::string _upcoming_label(const scheduler::DailyPlan& plan) {
    // With 5 later and 2 due the text is "5 cards are scheduled after today, besides 2 due by
    // today." With none later and 3 due it is "All 3 cards are due by today; none is scheduled
    // after today yet."
    const int64_t later = plan.upcoming_count, due = plan.total_reviews_due;
    auto cards = [](int64_t n) { return std::to_string(n) + (n == 1 ? " card" : " cards"); };
    if (later == 0 && due == 0) return "No card is scheduled yet.";
    if (later == 0)
        return (due == 1 ? std::string("The 1 card is") : "All " + cards(due) + " are") +
               " due by today; none is scheduled after today yet.";
    std::string label = cards(later) + (later == 1 ? " is" : " are") + " scheduled after today";
    if (due > 0) label += ", besides " + std::to_string(due) + " due by today";
    return label + ".";
}

json _plan_json(const TodayPage& page) {
    const scheduler::DailyPlan& plan = page.plan;
    const bool more = page.request.more;
    json reviews = json::array();
    // Keeps the planner's order; today_context relies on that when it takes the first entry as the
    // next review.
    for (const auto& r : plan.reviews) {
        json item = _item_common(r.problem_id, r.slug, r.title, r.difficulty, r.category, r.url, r.why, more);
        item["due_at"] = r.due_at;
        item["overdue_days"] = r.overdue_days;
        // Two days and more are already in `why`; one day gets a tag of its own.
        item["due_yesterday"] = r.overdue_days == 1;
        item["last_solved"] = opt_json(r.last_solved);
        item["last_reviewed"] = opt_json(r.last_reviewed);
        item["last_reviewed_label"] = scheduler::fmt_local(r.last_reviewed);
        item["last_rating"] = opt_json(r.last_rating);
        // null rather than an empty label when there is no last rating, so the template can leave
        // the line out.
        item["last_rating_label"] = r.last_rating ? json(rating_label(*r.last_rating)) : json(nullptr);
        item["last_failure_reason"] = opt_json(r.last_failure_reason);
        reviews.push_back(std::move(item));
    }
    // A connected source other than "neetcode" is labelled LeetCode; without a source the wording
    // stays general.
    const std::string site_label =
        !page.source ? "your practice site" : *page.source == "neetcode" ? "NeetCode" : "LeetCode";
    json news = json::array();
    // Reads the page's sorted `new_items`, not the plan's own list, which build_today_page has
    // emptied. `rated` is null for a problem without a rating, but can also hold one from an
    // earlier day.
    for (const auto& [n, rated] : page.new_items) {
        json item = _item_common(n.problem_id, n.slug, n.title, n.difficulty, n.category, n.url, n.why, more);
        item["rated"] = rated ? json{{"label", rating_label(rated->rating)},
                                     {"rating", rated->rating},
                                     {"today", rated->today},
                                     {"when", rated->when}}
                              : json(nullptr);
        item["site_label"] = site_label;
        news.push_back(std::move(item));
    }
    // What follows the open items: 3 items with 2 open means 1 was rated today.
    const int64_t new_rated_today = int64_t(page.new_items.size()) - page.new_open;

    // How many reviews the list holds, which is less than the number due when the plan leaves some
    // out.
    const int64_t shown = int64_t(plan.reviews.size());
    // More reviews are due than today's cap: the pace (new problems only) may read "On
    // track" while reviews pile up, so it is not shown as good news then.
    const bool review_backlog =
        !plan.reviewing_ahead && page.review_cap >= 0 && plan.total_reviews_due > page.review_cap;
    // With 12 due, 8 listed and a cap of 8, `hidden_reviews` is 4 and `review_backlog` is true.
    // When reviewing ahead, the listed cards are not due, so they are neither subtracted from the
    // due count nor reported as a backlog. A negative cap never counts as a backlog.
    return {{"reviews", std::move(reviews)},
            {"total_reviews_due", plan.total_reviews_due},
            {"new_problems", std::move(news)},
            {"pace", plan.pace ? _pace_json(*plan.pace, review_backlog) : json(nullptr)},
            {"is_study_day", plan.is_study_day},
            {"reviews_done_today", plan.reviews_done_today},
            {"solved_today", plan.solved_today},
            {"notes", plan.notes},
            {"reviewing_ahead", plan.reviewing_ahead},
            {"upcoming_count", plan.upcoming_count},
            // What the page tests, prepared here so the template stays logic-less.
            {"has_reviews", shown > 0},
            {"has_new_problems", !page.new_items.empty()},
            {"hidden_reviews", plan.total_reviews_due - (plan.reviewing_ahead ? 0 : shown)},
            {"has_hidden_reviews", !plan.reviewing_ahead && plan.total_reviews_due > shown},
            {"can_review_ahead", plan.total_reviews_due == 0 && plan.upcoming_count > 0},
            // The count beside the list is what the list holds: reviews ahead are not due.
            {"listed_reviews", plan.reviewing_ahead ? shown : plan.total_reviews_due},
            {"review_backlog", review_backlog},
            {"review_cap", page.review_cap},
            {"new_count", page.new_open},
            {"new_rated_today", new_rated_today},
            {"has_new_rated_today", new_rated_today > 0},
            {"has_notes", !plan.notes.empty()},
            {"upcoming_label", _upcoming_label(plan)},
            {"has_solved_today", plan.solved_today > 0}};
}

}  // namespace

// The plan comes first because the sorting of new problems works on it. `now` is passed in and
// used throughout, so the plan, the day comparison, the greeting and the date label agree even
// around midnight.
TodayPage build_today_page(db::Connection& conn, const TodayRequest& request, const DateTime& now) {
    TodayPage page;
    page.request = request;
    const Date today = scheduler::local_date(now);
    page.plan = scheduler::build_daily_plan(conn, now, request.more);

    std::vector<TodayNewItem> rated_today;
    for (auto& n : page.plan.new_problems) {
        std::optional<NewItemRating> rated = _new_item_rating(conn, n.problem_id, today);
        // Worked out before `rated` is moved into the item below. A rating from an earlier day
        // leaves the problem among the open ones.
        const bool done = rated && rated->today;
        (done ? rated_today : page.new_items).push_back(TodayNewItem{std::move(n), std::move(rated)});
    }
    // The entries were moved from, so what is left in them must not be read; the list is cleared
    // to rule that out.
    page.plan.new_problems.clear();
    // Has to be counted before the rated items are appended, or they would count as open.
    page.new_open = int64_t(page.new_items.size());
    for (auto& item : rated_today) page.new_items.push_back(std::move(item));

    page.source = active_source(conn);
    // The name is looked up under the connected site's own setting; without a connected site this
    // step is skipped.
    if (page.source)
        page.user_first_name =
            _first_word(db::get_setting(conn, *page.source == "neetcode" ? "neetcode_username" : "leetcode_username"));
    // 8 stands in when the stored setting is not a whole number.
    page.review_cap = parse_int(db::get_setting(conn, "max_reviews_per_day")).value_or(8);
    // Greeting and date label both use the local clock, so they change at local midnight and not
    // at the UTC one. The label reads like "Friday, May 1".
    const DateTime local_now = to_offset(now, local_tz());
    page.greeting = greeting_for_hour(local_now.hour());
    page.today_label = strf("%A, %B %-d", to_iso(local_now));
    page.undo = find_undo_notice(conn, request.undo_id, today, request.more);
    page.history = history_read(conn);
    return page;
}

json today_context(const TodayPage& page) {
    json plan = _plan_json(page);
    json next_review = nullptr;
    // The link is copied from the plan's first review, so it keeps "?more=1" when the list has it.
    // This has to happen before `plan` is moved into the result below; with no reviews,
    // `next_review` stays null.
    if (!page.plan.reviews.empty())
        next_review = {{"href", plan["reviews"][0]["href"]}, {"title", page.plan.reviews[0].title}};
    return {{"title", "Today"},
            {"plan", std::move(plan)},
            {"next_review", std::move(next_review)},
            {"undo", undo_notice_context(page.undo)},
            {"page_script", "today.js"},
            {"greeting", page.greeting},
            {"greeting_name", page.user_first_name},
            {"connected", page.source.has_value()},
            {"more_reviews", page.request.more},
            {"message", page.request.message},
            {"error", page.request.error},
            {"today_label", page.today_label},
            {"history_read", history_read_context(page.history)}};
}

// Takes an hour from 0 to 23: 0 to 11 is morning, 12 to 17 afternoon and 18 onwards evening, so
// just after midnight it already says "Good morning".
std::string greeting_for_hour(int local_hour) {
    if (local_hour < 12) return "Good morning";
    if (local_hour < 18) return "Good afternoon";
    return "Good evening";
}

}  // namespace drillwise::web
