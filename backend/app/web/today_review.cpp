#include "app/web/today_review.h"

#include <httplib.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "app/config.h"
#include "app/animations.h"
#include "app/db.h"
#include "app/errors.h"
#include "app/numbers.h"
#include "app/scheduler/daily_plan.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/scheduler/localtime.h"
#include "app/services/prompts.h"
#include "app/services/review_changes.h"
#include "app/services/review_undo.h"
#include "app/unicode_text.h"
#include "app/web/form_check.h"
#include "app/web/page_context.h"
#include "app/web/params.h"
#include "app/web/redirect.h"
#include "app/web/render.h"
#include "app/web/row_json.h"
#include "app/web/static_files.h"
#include "platform/templates.h"

namespace drillwise::web {

namespace {

using nlohmann::json;

struct Choice {
    const char* value;
    const char* label;
};

constexpr Choice RATING_CHOICES[] = {
    {"again", "Again"}, {"hard", "Hard"}, {"good", "Good"}, {"easy", "Easy"}};

// What the review form offers besides "none"; the backend only tells "none" or empty
// from any other level.
constexpr Choice HELP_LEVELS[] = {
    {"none", "No help"},
    {"hint", "A hint"},
    {"approach", "The approach"},
    {"solution", "The full solution"},
};

std::string _rating_label(const std::string& word) {
    for (const auto& c : RATING_CHOICES)
        if (word == c.value) return c.label;
    return word;
}

std::string _help_label(const std::string& level) {
    for (const auto& c : HELP_LEVELS)
        if (level == c.value) return c.label;
    return level;
}

// A plan entry with what the list shows beside the planner's fields.
json _item_common(int64_t problem_id, const std::string& slug, const std::string& title,
                  const std::optional<std::string>& difficulty, const std::optional<std::string>& category,
                  const std::optional<std::string>& url, const std::string& why, bool more) {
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

// The newest in-app review of a problem of the New list: rating a new problem records a
// review but leaves it unsolved until the practice site shows the solve, so it stays in
// the list; the page says so instead of looking as if the rating was lost.
json _new_item_rating(db::Connection& conn, int64_t problem_id, const Date& today) {
    auto row = conn.query_one(
        "SELECT reviewed_at, rating FROM reviews WHERE problem_id = ? ORDER BY reviewed_at DESC, id DESC LIMIT 1",
        {problem_id});
    if (!row) return nullptr;
    const std::string at = (*row)["reviewed_at"].text_or_empty();
    const bool today_rated = scheduler::local_date(parse_iso_strict(at)) == today;
    return {{"label", _rating_label((*row)["rating"].text_or_empty())},
            {"rating", (*row)["rating"].text_or_empty()},
            {"today", today_rated},
            {"when", today_rated ? std::string("today") : "on " + strf("%b %-d", to_iso(to_offset(parse_iso_strict(at), local_tz())))}};
}

// Where Today sends the user when no study day is left: the setting the pace names.
json _pace_fix(const std::optional<scheduler::StudyDaysBlocked>& blocked) {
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

json _plan_json(const scheduler::DailyPlan& plan, bool more, db::Connection& conn, const Date& today,
                int64_t review_cap, const std::string& site_label) {
    json reviews = json::array();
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
        item["last_rating_label"] = r.last_rating ? json(_rating_label(*r.last_rating)) : json(nullptr);
        item["last_failure_reason"] = opt_json(r.last_failure_reason);
        reviews.push_back(std::move(item));
    }
    json news = json::array();
    json rated_news = json::array();
    for (const auto& n : plan.new_problems) {
        json item = _item_common(n.problem_id, n.slug, n.title, n.difficulty, n.category, n.url, n.why, more);
        json rated = _new_item_rating(conn, n.problem_id, today);
        item["rated"] = rated;
        item["site_label"] = site_label;
        // Rated today: done for today, though still unsolved; listed last and not counted.
        if (!rated.is_null() && rated["today"].get<bool>())
            rated_news.push_back(std::move(item));
        else
            news.push_back(std::move(item));
    }
    const int64_t new_open = int64_t(news.size());
    const int64_t new_rated_today = int64_t(rated_news.size());
    for (auto& item : rated_news) news.push_back(std::move(item));

    json pace = nullptr;
    if (plan.pace) {
        const auto& p = *plan.pace;
        int pct = p.total_in_list > 0 ? int(std::lround(100.0 * double(p.solved_in_list) / double(p.total_in_list))) : 0;
        pace = {{"target_list", p.target_list},
                {"target_label", config::known_list_label(p.target_list).value_or(p.target_list)},
                {"deadline", p.deadline ? json(p.deadline->iso()) : json(nullptr)},
                {"total_in_list", p.total_in_list},
                {"solved_in_list", p.solved_in_list},
                {"remaining_new", p.remaining_new},
                {"active_days_remaining", p.active_days_remaining},
                {"required_pace", p.required_pace ? json(*p.required_pace) : json(nullptr)},
                {"on_track", p.on_track ? json(*p.on_track) : json(nullptr)},
                {"behind", p.on_track.has_value() && !*p.on_track},
                {"ahead", p.on_track.value_or(false)},
                {"message", p.message},
                {"fix", _pace_fix(p.blocked)},
                {"solved_pct", pct}};
    }
    const int64_t shown = int64_t(plan.reviews.size());
    // More reviews are due than today's cap: the pace (new problems only) may read "On
    // track" while reviews pile up, so it is not shown as good news then.
    const bool review_backlog = !plan.reviewing_ahead && review_cap >= 0 && plan.total_reviews_due > review_cap;
    if (!pace.is_null()) pace["ahead"] = pace["ahead"].get<bool>() && !review_backlog;
    return {{"reviews", reviews},
            {"total_reviews_due", plan.total_reviews_due},
            {"new_problems", news},
            {"pace", pace},
            {"is_study_day", plan.is_study_day},
            {"reviews_done_today", plan.reviews_done_today},
            {"solved_today", plan.solved_today},
            {"notes", plan.notes},
            {"reviewing_ahead", plan.reviewing_ahead},
            {"upcoming_count", plan.upcoming_count},
            // What the page tests, prepared here so the template stays logic-less.
            {"has_reviews", shown > 0},
            {"has_new_problems", !plan.new_problems.empty()},
            {"hidden_reviews", plan.total_reviews_due - (plan.reviewing_ahead ? 0 : shown)},
            {"has_hidden_reviews", !plan.reviewing_ahead && plan.total_reviews_due > shown},
            {"can_review_ahead", plan.total_reviews_due == 0 && plan.upcoming_count > 0},
            // The count beside the list is what the list holds: reviews ahead are not due.
            {"listed_reviews", plan.reviewing_ahead ? shown : plan.total_reviews_due},
            {"review_backlog", review_backlog},
            {"review_cap", review_cap},
            {"new_count", new_open},
            {"new_rated_today", new_rated_today},
            {"has_new_rated_today", new_rated_today > 0},
            {"has_notes", !plan.notes.empty()},
            {"upcoming_label", plan.upcoming_count == 1 ? std::string("1 card is scheduled after today.")
                                                         : std::to_string(plan.upcoming_count) + " cards are scheduled after today."},
            {"has_solved_today", plan.solved_today > 0}};
}

int _local_hour(const DateTime& now) { return to_offset(now, local_tz()).hour(); }

// A local date as a page names it in a sentence: "today", "tomorrow", "Jan 3", and with
// the year when it is not this year's ("Jan 3, 2027").
std::string _day_label(const DateTime& at, const Date& today) {
    const Date d = scheduler::local_date(at);
    if (d == today) return "today";
    if (d.days == today.days + 1) return "tomorrow";
    const std::string local = to_iso(to_offset(at, local_tz()));
    return d.year() == today.year() ? strf("%b %-d", local) : strf("%b %-d, %Y", local);
}

// The notice that follows a rating, an edit or a delete, with its Undo; null when the
// record is gone (undone already, or dropped as old).
json _undo_notice(db::Connection& conn, std::optional<int64_t> undo_id, const Date& today, bool more) {
    if (!undo_id) return nullptr;
    auto u = services::find_review_undo(conn, *undo_id);
    if (!u) return nullptr;
    std::optional<std::string> next_label;
    if (u->next_due_at) next_label = _day_label(parse_iso_strict(*u->next_due_at), today);
    return {{"id", u->id},
            {"problem_id", u->problem_id},
            {"title", u->title},
            {"text", change_summary(u->action, _rating_label(u->rating), next_label)},
            {"undoable", u->undoable},
            {"more", more ? "1" : ""},
            {"href", "/review/" + std::to_string(u->problem_id) + (more ? "?more=1" : "")}};
}

std::string _first_word(const std::string& name) {
    auto blank = name.find(' ');
    return blank == std::string::npos ? name : name.substr(0, blank);
}

// ---- parts of the review page ------------------------------------------------------------

std::optional<db::Row> _problem_record(db::Connection& conn, int64_t problem_id) {
    return conn.query_one(
        "SELECT p.*, pr.first_success_at AS first_success_at, pr.last_success_at AS last_success_at, "
        "pr.first_seen_solved_at AS first_seen_solved_at, pr.first_success_at_source AS first_success_at_source, "
        "rs.due_at AS due_at, rs.historical_date_known AS historical_date_known, rs.card_json AS card_json "
        "FROM problems p LEFT JOIN progress pr ON pr.problem_id = p.id "
        "LEFT JOIN review_state rs ON rs.problem_id = p.id WHERE p.id = ?",
        {problem_id});
}

json _choices(const Choice* begin, const Choice* end, const std::string& selected) {
    json list = json::array();
    bool found = false;
    for (auto c = begin; c != end; ++c) {
        bool sel = selected == c->value;
        found = found || sel;
        list.push_back({{"value", c->value}, {"label", c->label}, {"selected", sel}});
    }
    // A level recorded on another device keeps its value when this form saves.
    if (!found && !selected.empty()) list.push_back({{"value", selected}, {"label", selected}, {"selected", true}});
    return list;
}

json _reason_choices(const std::string& selected) {
    json list = json::array();
    list.push_back({{"value", ""}, {"label", "No particular reason"}, {"selected", selected.empty()}});
    bool found = selected.empty();
    for (const auto& r : config::FAILURE_REASONS()) {
        found = found || r == selected;
        list.push_back({{"value", r}, {"label", r}, {"selected", r == selected}});
    }
    if (!found) list.push_back({{"value", selected}, {"label", selected}, {"selected", true}});
    return list;
}

// The review page's lists of <option>s (rating, help, failure reason), rendered once per
// page for each value they may hold selected: the rating form and every history entry
// have them, a long history repeats a handful of values, and building and walking the
// choices of every entry cost more than the rest of the page. One page.
class OptionLists {
  public:
    const std::string& rating(const std::string& selected) {
        return _get('r', selected, [&] { return _choices(std::begin(RATING_CHOICES), std::end(RATING_CHOICES), selected); });
    }
    const std::string& help(const std::string& selected) {
        return _get('h', selected, [&] { return _choices(std::begin(HELP_LEVELS), std::end(HELP_LEVELS), selected); });
    }
    const std::string& reason(const std::string& selected) {
        return _get('f', selected, [&] { return _reason_choices(selected); });
    }

  private:
    template <class Choices>
    const std::string& _get(char list, const std::string& selected, Choices choices) {
        auto key = std::make_pair(list, selected);
        auto it = rendered_.find(key);
        if (it == rendered_.end()) {
            std::string html = template_env().render("_options.html", json{{"choices", choices()}});
            while (!html.empty() && (html.back() == '\n' || html.back() == '\r')) html.pop_back();
            it = rendered_.emplace(std::move(key), std::move(html)).first;
        }
        return it->second;
    }

    std::map<std::pair<char, std::string>, std::string> rendered_;
};

json _history_entry(const db::Row& row, OptionLists& options) {
    json e = row_json(row);
    const std::string rating = row["rating"].text_or_empty();
    std::string help = row["help_level"].text_or_empty();
    if (help.empty()) help = "none";
    e["rating_label"] = _rating_label(rating);
    // Dates of a long list are formatted here rather than by the template filters, which
    // parse their section anew for every row.
    e["reviewed_label"] = scheduler::fmt_local(row["reviewed_at"].opt_text(), true);
    e["next_due_label"] = scheduler::fmt_local(row["next_due_at"].opt_text());
    e["help_label"] = help == "none" ? json(nullptr) : json(_help_label(help));
    e["rating_options"] = options.rating(rating);
    e["help_options"] = options.help(help);
    e["reason_options"] = options.reason(row["failure_reason"].text_or_empty());
    return e;
}

json _previews(const std::string& card_json, const DateTime& now, const scheduler::CardEngine& engine) {
    json list = json::array();
    int key = 1;
    for (const auto& c : RATING_CHOICES) {
        DateTime due = scheduler::preview_due(card_json, c.value, now, engine);
        double hours = double(due.utc_us() - now.utc_us()) / double(3600 * US_PER_SECOND);
        list.push_back({{"rating", c.value},
                        {"label", c.label},
                        {"key", key++},
                        {"due", to_iso(to_utc(due))},
                        {"rel", preview_rel(hours)}});
    }
    return list;
}

json _animation(const std::string& slug) {
    const auto* entries = animations::for_slug(slug);
    if (!entries) return nullptr;
    json list = json::array();
    for (const auto& e : *entries)
        list.push_back({{"title", e.title},
                        {"template", e.template_name},
                        // A data file of our own, embedded as it stands.
                        {"html", version_static_urls(animations::source(e.template_name))}});
    return list;
}

// ---- the review form ----------------------------------------------------------------------

// The posted prompt id: empty for none; anything but digits is refused (422) before
// anything is written (the form only posts what the page gave it).
std::optional<int64_t> _event_id_field(const std::string& text) {
    if (text.empty()) return std::nullopt;
    bool digits = text.size() <= 18;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    auto v = digits ? parse_int(text) : std::nullopt;
    if (!v) throw ValidationError("body", "event_id", "int_parsing", "The prompt id must be a whole number.", text);
    return *v;
}

const std::vector<std::string>& _rating_words() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w;
        for (const auto& c : RATING_CHOICES) w.push_back(c.value);
        return w;
    }();
    return words;
}

// The rating, failure reason, help level and note of a review form, each one of what the
// form offers; a history entry's form also keeps the reason and help level its review
// already has (recorded on another device, or by an older version), so saving it never
// fails on a value the user did not touch.
services::ReviewAnswer _checked_answer(FormCheck& check, const std::string& kept_reason = "",
                                       const std::string& kept_help = "") {
    services::ReviewAnswer a;
    a.rating = check.one_of("rating", _rating_words(), "Choose one of the four ratings: again, hard, good or easy.");
    std::vector<std::string> reasons = {""};
    for (const auto& r : config::FAILURE_REASONS()) reasons.push_back(r);
    reasons.push_back(kept_reason);
    a.failure_reason = check.one_of("failure_reason", reasons, "Choose one of the listed reasons.", "");
    std::vector<std::string> levels = {"", kept_help};
    for (const auto& c : HELP_LEVELS) levels.push_back(c.value);
    a.help_level = check.one_of("help_level", levels, "Choose one of the listed kinds of help.", "none");
    a.note = check.text("note");
    if (const size_t chars = text::length(a.note); chars > services::NOTE_MAX_CHARS)
        check.refuse("note", "Notes can be at most " + std::to_string(services::NOTE_MAX_CHARS) +
                                 " characters; this one has " + std::to_string(chars) +
                                 ". Shorten it; nothing was saved yet.");
    return a;
}

// What the form posted, as the page shows it back after a refusal.
services::ReviewAnswer _posted_answer(const FormCheck& check, const Params& form) {
    services::ReviewAnswer a;
    a.rating = check.echo("rating");
    a.failure_reason = check.echo("failure_reason");
    a.help_level = form.has("help_level") ? check.echo("help_level") : "none";
    a.note = check.echo("note");
    return a;
}

// A history entry's edit that was refused: shown open, with what was posted and why.
struct HistoryDraft {
    int64_t review_id = 0;
    services::ReviewAnswer answer;
    json errors;
};

// What the review page shows beyond the problem: where the user came from, the notice
// of a change they may undo, and, for a refused rating or edit, what they posted with
// each refusal beside its field.
struct ReviewPageView {
    std::optional<int64_t> event_id;
    int64_t more = 0;
    std::optional<int64_t> undo_id;
    std::string message;
    std::string error;
    const services::ReviewAnswer* draft = nullptr;  // the rating form's refused post
    json draft_errors = json::object();
    const HistoryDraft* history_draft = nullptr;
    int status = 200;
};

// Renders the review page of `problem_id`; false, answering nothing, when there is no
// such problem.
bool _render_review_page(const httplib::Request& req, httplib::Response& res, db::Connection& conn, int64_t problem_id,
                         const ReviewPageView& view) {
    auto p = _problem_record(conn, problem_id);
    if (!p) return false;
    const auto event_id = view.event_id;
    const int64_t more = view.more;
    const DateTime now = now_utc();
    const Date today_date = scheduler::local_date(now);
    // The user's parameters and desired retention: the previews must show the intervals
    // a rating will really get.
    const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));

    auto rows = conn.query("SELECT * FROM reviews WHERE problem_id = ? ORDER BY reviewed_at DESC, id DESC LIMIT 100",
                           {problem_id});
    json history = json::array();
    OptionLists options;
    for (const auto& r : rows) {
        json e = _history_entry(r, options);
        if (view.history_draft && view.history_draft->review_id == r["id"].as_int()) {
            const services::ReviewAnswer& a = view.history_draft->answer;
            e["rating_options"] = options.rating(a.rating);
            e["help_options"] = options.help(a.help_level.empty() ? "none" : a.help_level);
            e["reason_options"] = options.reason(a.failure_reason);
            e["edit"] = {{"note", a.note}, {"errors", view.history_draft->errors}};
        }
        history.push_back(std::move(e));
    }

    auto card = (*p)["card_json"].opt_text();
    std::optional<double> recall;
    if (card) recall = scheduler::retrievability(*card, now, engine);
    // Right after a review the estimate is 100% whatever the rating; the page says why.
    bool just_reviewed = false;
    if (!rows.empty()) {
        const DateTime last = parse_iso_strict(rows.front()["reviewed_at"].text_or_empty());
        just_reviewed = now.utc_us() - last.utc_us() < 12 * 3600 * US_PER_SECOND;
    }

    // Where this review stands in today's set, as Today lists it.
    const scheduler::DailyPlan plan = scheduler::build_daily_plan(conn, now, more != 0);
    const int64_t left = int64_t(plan.reviews.size());
    bool in_plan = false;
    for (const auto& r : plan.reviews) in_plan = in_plan || r.problem_id == problem_id;
    json progress = nullptr;
    if (left > 0 && !plan.reviewing_ahead)
        progress = {{"left", left}, {"total", left + plan.reviews_done_today}, {"in_plan", in_plan}};

    json due = nullptr;
    if (auto due_at = (*p)["due_at"].opt_text()) {
        const DateTime due_time = parse_iso_strict(*due_at);
        const int64_t days = today_date.days - scheduler::local_date(due_time).days;
        std::string overdue;
        if (due_time.utc_us() <= now.utc_us())
            overdue = days <= 0 ? "due now" : days == 1 ? "1 day overdue" : std::to_string(days) + " days overdue";
        due = {{"label", scheduler::fmt_local(*due_at, true)}, {"overdue", overdue}, {"is_overdue", !overdue.empty()}};
    }
    const std::string preview_card = card ? *card : scheduler::new_card_json(now).first;

    const std::string slug = (*p)["slug"].text_or_empty();
    const auto category = (*p)["category"].opt_text();
    json pj = row_json(*p);
    pj["url"] = opt_json(external_link((*p)["url"].opt_text()));

    json reasons = json::array();
    for (const auto& r : config::FAILURE_REASONS()) reasons.push_back(r);

    // The history is moved in, not copied: a long one is the bulk of the page's data.
    const int64_t history_count = int64_t(history.size());
    json ctx = {{"title", (*p)["title"].text_or_empty()},
                {"p", std::move(pj)},
                {"history", std::move(history)},
                {"has_history", history_count > 0},
                {"history_count", history_count},
                {"retrievability", recall ? json(*recall) : json(nullptr)},
                {"recall_pct", recall ? json(int(std::lround(*recall * 100))) : json(nullptr)},
                {"just_reviewed", just_reviewed && recall.has_value()},
                {"due", due},
                {"day_progress", progress},
                {"undo", _undo_notice(conn, view.undo_id, today_date, more != 0)},
                {"message", view.message},
                {"error", view.error},
                // The page itself answers this problem's prompts: the panel leaves them out.
                {"activity_hide_problem", problem_id},
                {"failure_reasons", std::move(reasons)},
                // The rating form's lists: what a refused rating posted, else nothing and no help.
                {"reason_options", options.reason(view.draft ? view.draft->failure_reason : "")},
                {"help_options", options.help(view.draft ? view.draft->help_level : "none")},
                {"rate_errors", view.draft_errors},
                {"event_id", event_id ? json(*event_id) : json(nullptr)},
                {"more", more},
                {"back_href", more != 0 ? "/?more=1" : "/"},
                {"previews", _previews(preview_card, now, engine)},
                {"animation", _animation(slug)},
                {"hue", hue_json(category)},
                {"diff_class", difficulty_class((*p)["difficulty"].opt_text())},
                {"scheduled", card.has_value()},
                {"page_script", "review.js"}};
    if (view.draft) ctx["draft_note"] = view.draft->note;
    render(req, res, "review.html", std::move(ctx), conn);
    res.status = view.status;
    return true;
}

}  // namespace

// ---- GET / ----------------------------------------------------------------------------

void today(const httplib::Request& req, httplib::Response& res) {
    auto query = Params::query(req);
    const int64_t more = query.integer("more", 0);
    const std::string message = query.text("message");
    const std::string error = query.text("error");
    const auto undo_id = query.opt_integer("undo");

    // The quick check runs first, so the plan already counts activity it finds.
    db::Connection conn = open_page_connection();
    const DateTime now = now_utc();
    const Date today_date = scheduler::local_date(now);
    scheduler::DailyPlan plan = scheduler::build_daily_plan(conn, now, more != 0);

    auto source = active_source(conn);
    std::string name;
    if (source) name = _first_word(db::get_setting(conn, *source == "neetcode" ? "neetcode_username" : "leetcode_username"));
    const DateTime local_now = to_offset(now, local_tz());
    const int64_t cap = parse_int(db::get_setting(conn, "max_reviews_per_day")).value_or(8);
    const std::string site = !source ? "your practice site" : *source == "neetcode" ? "NeetCode" : "LeetCode";

    json plan_json = _plan_json(plan, more != 0, conn, today_date, cap, site);
    json next_review = nullptr;
    if (!plan.reviews.empty()) next_review = {{"href", plan_json["reviews"][0]["href"]}, {"title", plan.reviews[0].title}};

    json ctx = {{"title", "Today"},
                {"plan", plan_json},
                {"next_review", next_review},
                {"undo", _undo_notice(conn, undo_id, today_date, more != 0)},
                {"page_script", "today.js"},
                {"greeting", greeting_for_hour(_local_hour(now))},
                {"greeting_name", name},
                {"connected", source.has_value()},
                {"more_reviews", more != 0},
                {"message", message},
                {"error", error},
                {"today_label", strf("%A, %B %-d", to_iso(local_now))}};
    render(req, res, "today.html", std::move(ctx), conn);
}

// ---- GET /review/{id} ---------------------------------------------------------------

void review_page(const httplib::Request& req, httplib::Response& res) {
    const int64_t problem_id = path_int(req, 1, "problem_id");
    auto query = Params::query(req);
    const auto event_id = query.opt_integer("event_id");
    const int64_t more = query.integer("more", 0);
    const auto undo_id = query.opt_integer("undo");

    db::Connection conn = open_page_connection();
    ReviewPageView view;
    view.event_id = event_id;
    view.more = more;
    view.undo_id = undo_id;
    view.message = query.text("message");
    view.error = query.text("error");
    if (!_render_review_page(req, res, conn, problem_id, view)) see_other(res, "/");
}

// ---- POST /review/{id} ----------------------------------------------------------------

void submit_review(const httplib::Request& req, httplib::Response& res) {
    const int64_t problem_id = path_int(req, 1, "problem_id");
    auto form = Params::form(req);
    FormCheck check(form);
    const services::ReviewAnswer answer = _checked_answer(check);
    if (!check.ok() && !wants_html(req)) check.raise();
    const auto event_id = _event_id_field(form.text("event_id"));
    const std::string more = form.text("more");

    db::Connection conn = db::connect();
    if (problem_id <= 0 || !conn.query_one("SELECT 1 FROM problems WHERE id = ?", {problem_id}))
        throw HTTPError(404, "There is no problem " + std::to_string(problem_id) + " to rate.");
    if (!check.ok()) {
        // Nothing is recorded, and nothing the user typed is lost: the page comes back
        // with their note and choices and says beside each what to change.
        const services::ReviewAnswer posted = _posted_answer(check, form);
        ReviewPageView view;
        view.event_id = event_id;
        view.more = more == "1" ? 1 : 0;
        view.draft = &posted;
        view.draft_errors = check.errors();
        view.status = 422;
        view.error = not_saved_message("The rating was", check.fault_count(), "rate again");
        _render_review_page(req, res, conn, problem_id, view);
        return;
    }
    const services::RecordedReview done = services::record_review(conn, problem_id, answer, event_id);
    // Today says what happened, with its Undo.
    see_other(res, with_query(more == "1" ? "/?more=1" : "/", "undo", std::to_string(done.undo_id)));
}

// ---- POST /review/{id}/history/{review_id} ---------------------------------------------

void edit_review(const httplib::Request& req, httplib::Response& res) {
    const int64_t problem_id = path_int(req, 1, "problem_id");
    const int64_t review_id = path_int(req, 2, "review_id");
    auto form = Params::form(req);
    const std::string action = form.required_text("action");
    const std::string page = "/review/" + std::to_string(problem_id);

    db::Connection conn = db::connect();
    std::optional<int64_t> undo_id;
    if (action == "delete") {
        undo_id = services::delete_review(conn, problem_id, review_id);
    } else {
        auto stored = conn.query_one("SELECT failure_reason, help_level FROM reviews WHERE id = ? AND problem_id = ?",
                                     {review_id, problem_id});
        if (!stored) return see_other(res, page);
        FormCheck check(form);
        const services::ReviewAnswer answer = _checked_answer(check, (*stored)["failure_reason"].text_or_empty(),
                                                              (*stored)["help_level"].text_or_empty());
        if (!check.ok()) {
            if (!wants_html(req)) {
                // A script's edit with a rating outside the four words changes nothing.
                if (!scheduler::is_rating_word(form.raw("rating"))) return see_other(res, page + "#history");
                check.raise();
            }
            const HistoryDraft draft{review_id, _posted_answer(check, form), check.errors()};
            ReviewPageView view;
            view.history_draft = &draft;
            view.status = 422;
            view.error = not_saved_message("The review was", check.fault_count(), "save again");
            _render_review_page(req, res, conn, problem_id, view);
            return;
        }
        undo_id = services::edit_review(conn, problem_id, review_id, answer);
    }
    if (!undo_id) return see_other(res, page);
    see_other(res, with_query(page, "undo", std::to_string(*undo_id)) + "#history");
}

// ---- POST /undo/{undo_id} ---------------------------------------------------------------

void undo_change(const httplib::Request& req, httplib::Response& res) {
    const int64_t undo_id = path_int(req, 1, "undo_id");
    const bool more = Params::form(req).text("more") == "1";

    db::Connection conn = db::connect();
    const services::UndoOutcome outcome = services::undo_review_change(conn, undo_id);
    if (!outcome.change) return see_other(res, with_query(more ? "/?more=1" : "/", "error", undo_message(outcome)));
    // Back to the problem, so a stray rating can be given again at once.
    std::string page = "/review/" + std::to_string(outcome.change->problem_id) + (more ? "?more=1" : "");
    page = with_query(page, outcome.status == services::UndoStatus::undone ? "message" : "error", undo_message(outcome));
    see_other(res, outcome.change->action == "rate" ? page : page + "#history");
}

// ---- activity prompts -------------------------------------------------------------------

void clear_events(const httplib::Request&, httplib::Response& res) {
    db::Connection conn = db::connect();
    const int64_t n = services::clear_prompts(conn);
    see_other(res, with_query("/settings", "message", cleared_message(n)));
}

void resolve_event(const httplib::Request& req, httplib::Response& res) {
    const int64_t event_id = path_int(req, 1, "event_id");
    auto form = Params::form(req);
    const std::string action = form.required_text("action");
    const std::string back = safe_next(form.text("next", "/"));

    db::Connection conn = db::connect();
    if (action == "rate") {
        auto problem_id = services::prompt_problem_id(conn, event_id);
        if (!problem_id) return see_other(res, back);
        return see_other(res, "/review/" + std::to_string(*problem_id) + "?event_id=" + std::to_string(event_id));
    }
    services::resolve_prompt(conn, event_id, action == "schedule");
    see_other(res, back);
}

std::string greeting_for_hour(int local_hour) {
    if (local_hour < 12) return "Good morning";
    if (local_hour < 18) return "Good afternoon";
    return "Good evening";
}

std::string preview_rel(double hours) {
    if (hours < 1.5) return "~1h";
    if (hours < 48) return std::to_string(int64_t(round_half_even(hours))) + "h";
    return std::to_string(int64_t(round_half_even(hours / 24))) + "d";
}

std::string change_summary(const std::string& action, const std::string& rating_label,
                           const std::optional<std::string>& next_review) {
    std::string text = action == "rate"   ? "Rated " + rating_label
                       : action == "edit" ? "Review changed to " + rating_label
                                          : "Review deleted";
    if (next_review) text += " · next review " + *next_review;
    return text;
}

std::string undo_message(const services::UndoOutcome& outcome) {
    if (!outcome.change) return "Nothing to undo: that change was already taken back.";
    const std::string& title = outcome.change->title;
    if (outcome.status == services::UndoStatus::stale)
        return "That change can no longer be undone: " + title + " has changed since.";
    if (outcome.change->action == "rate") return "Rating undone: " + title + " is as it was before.";
    if (outcome.change->action == "edit") return "Edit undone: the review is as it was before.";
    return "Delete undone: the review is back.";
}

std::string cleared_message(int64_t n) {
    return std::to_string(n) + " pending activity prompt" + (n == 1 ? "" : "s") + " cleared.";
}

}  // namespace drillwise::web
