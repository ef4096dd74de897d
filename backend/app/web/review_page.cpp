/*
 * Gathers what the review page of one problem shows and turns it into the template's context, in
 * two stages. build_review_page does the database reads and returns a plain ReviewPage, or nothing
 * for an unknown problem; review_context then shapes that value into JSON without a connection.
 * The request travels inside the page, so a refused form's draft and errors reach the same fields
 * that otherwise show stored values. Times are judged against the `now` passed in, except for the
 * "ago" texts of the second stage, which read the clock again.
 */
#include "app/web/review_page.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "app/animations.h"
#include "app/config.h"
#include "app/numbers.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/problem_reviews.h"
#include "app/scheduler/read_snapshot.h"
#include "app/web/page_context.h"
#include "app/web/render.h"
#include "app/web/review_choices.h"
#include "app/web/row_json.h"
#include "app/web/static_files.h"
#include "platform/templates.h"

namespace drillwise::web {

namespace {

using nlohmann::json;

std::optional<ReviewProblem> _problem(db::Connection& conn, int64_t problem_id) {
    // The row's strings are moved out below, so it must not be read after the result is built.
    auto row = scheduler::read_problem_with_card(conn, problem_id);
    if (!row) return std::nullopt;
    return ReviewProblem{row->id,
                         std::move(row->slug),
                         std::move(row->title),
                         std::move(row->difficulty),
                         std::move(row->category),
                         external_link(row->url),
                         std::move(row->first_success_at),
                         std::move(row->last_success_at),
                         std::move(row->due_at),
                         std::move(row->card_json)};
}

// Keeps the order of the read. build_review_page takes the front entry as the latest review, so
// the newest has to come first.
std::vector<HistoryEntry> _history(db::Connection& conn, int64_t problem_id) {
    std::vector<HistoryEntry> out;
    for (auto& r : scheduler::read_problem_reviews(conn, problem_id, 100))
        out.push_back(HistoryEntry{r.id, std::move(r.rating), std::move(r.help_level), std::move(r.failure_reason),
                                   std::move(r.note), std::move(r.reviewed_at), std::move(r.next_due_at)});
    return out;
}

// Runs each rating through the same card, moment and engine, so the previews differ by the rating
// alone. Their order is that of RATING_CHOICES, which review_context relies on when it numbers the
// keys.
std::vector<RatingPreview> _previews(const std::string& card_json, const DateTime& now,
                                     const scheduler::CardEngine& engine) {
    std::vector<RatingPreview> list;
    for (const auto& c : RATING_CHOICES) {
        const DateTime due = scheduler::preview_due(card_json, c.value, now, engine);
        // Divides as doubles to keep part hours: 90 minutes is 1.5, which preview_rel shows as 2h,
        // where whole-number division would give 1 and show ~1h.
        const double hours = double(due.utc_us() - now.utc_us()) / double(3600 * US_PER_SECOND);
        list.push_back(RatingPreview{c.value, c.label, to_iso(to_utc(due)), preview_rel(hours)});
    }
    return list;
}

std::optional<ReviewDue> _due(const std::optional<std::string>& due_at, const DateTime& now) {
    if (!due_at) return std::nullopt;
    const DateTime due_time = parse_iso_strict(*due_at);
    // Counts local calendar days, not spans of 24 hours: a card due at 23:00 yesterday is 1 day
    // overdue at 01:00 today, though only two hours have passed.
    const int64_t days = scheduler::local_date(now).days - scheduler::local_date(due_time).days;
    std::string overdue;
    // A card due later today leaves the text empty, which review_context reads as not overdue. One
    // whose time passed earlier today has 0 days and says "due now".
    if (due_time.utc_us() <= now.utc_us())
        overdue = days <= 0 ? "due now" : days == 1 ? "1 day overdue" : std::to_string(days) + " days overdue";
    return ReviewDue{scheduler::fmt_local(*due_at, true), overdue};
}

// ---- the context ----------------------------------------------------------------------

json _choices(const Choice* begin, const Choice* end, const std::string& selected) {
    json list = json::array();
    // Remembers whether a listed value matched, so that the selected one is appended below only
    // when the table lacks it.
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
    // No reason is itself the first choice, so an empty selection counts as found and adds no
    // blank entry at the end.
    bool found = selected.empty();
    for (const auto& r : config::FAILURE_REASONS()) {
        found = found || r == selected;
        list.push_back({{"value", r}, {"label", r}, {"selected", r == selected}});
    }
    // A stored reason that is no longer in the configured list stays selectable; without it,
    // saving the form would replace the reason.
    if (!found) list.push_back({{"value", selected}, {"label", selected}, {"selected", true}});
    return list;
}

// The page's lists of <option>s (rating, help, failure reason), rendered once per page
// for each value they may hold selected: the rating form and every history entry have
// them, a long history repeats a handful of values, and building and walking the
// choices of every entry cost more than the rest of the page. One page.
class OptionLists {
  public:
    // The returned reference points into the cache and stays valid as long as this object, since
    // adding to a std::map does not move its other entries.
    const std::string& rating(const std::string& selected) {
        return _get('r', selected,
                    [&] { return _choices(std::begin(RATING_CHOICES), std::end(RATING_CHOICES), selected); });
    }
    const std::string& help(const std::string& selected) {
        return _get('h', selected, [&] { return _choices(std::begin(HELP_LEVELS), std::end(HELP_LEVELS), selected); });
    }
    const std::string& reason(const std::string& selected) {
        return _get('f', selected, [&] { return _reason_choices(selected); });
    }

  private:
    // Takes a callable rather than a finished list, so the choices are built only on a miss. It
    // runs before _get returns, which is why the callers' lambdas may capture `selected` by
    // reference.
    template <class Choices>
    const std::string& _get(char list, const std::string& selected, Choices choices) {
        // The letter keeps the lists apart where their values coincide: an empty selection means
        // "No particular reason" in one list and could be asked of another too.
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

// A review form's refusals, with every field of the form present (null when it was not
// refused), as the template asks for each one by name.
json _form_errors(const FieldErrors& errors) {
    json out = {{"rating", nullptr}, {"failure_reason", nullptr}, {"help_level", nullptr}, {"note", nullptr}};
    // Overwrites the null of each refused field and leaves the others null.
    for (const auto& [field, message] : errors) out[field] = message;
    return out;
}

json _history_entry(const HistoryEntry& h, int64_t problem_id, OptionLists& options,
                    const std::optional<HistoryDraft>& draft) {
    // An empty level and "none" mean the same here: both select "No help" in the form and give a
    // null help_label, so the entry shows no help.
    const std::string help = h.help_level.empty() ? "none" : h.help_level;
    json e = {{"id", h.id},
              {"problem_id", problem_id},
              {"rating", h.rating},
              {"failure_reason", opt_json(h.failure_reason)},
              {"note", opt_json(h.note)},
              {"rating_label", rating_label(h.rating)},
              // Dates of a long list are formatted here rather than by the template
              // filters, which parse their section anew for every row.
              {"reviewed_label", scheduler::fmt_local(h.reviewed_at, true)},
              {"next_due_label", scheduler::fmt_local(h.next_due_at)},
              {"help_label", help == "none" ? json(nullptr) : json(help_label(help))},
              {"edit", nullptr}};
    // Only the entry whose edit was refused takes the posted values, and only in its form: the
    // labels and note built above still show what is stored. A non-null `edit` marks that entry
    // for the template.
    if (draft && draft->review_id == h.id) {
        const services::ReviewAnswer& a = draft->answer;
        e["rating_options"] = options.rating(a.rating);
        e["help_options"] = options.help(a.help_level.empty() ? "none" : a.help_level);
        e["reason_options"] = options.reason(a.failure_reason);
        e["edit"] = {{"note", a.note}, {"errors", _form_errors(draft->errors)}};
    } else {
        e["rating_options"] = options.rating(h.rating);
        e["help_options"] = options.help(help);
        e["reason_options"] = options.reason(h.failure_reason.value_or(""));
    }
    return e;
}

json _animation(const std::string& slug) {
    const auto* entries = animations::for_slug(slug);
    // A null here means the problem has no animation, which is different from an empty list.
    if (!entries) return nullptr;
    json list = json::array();
    for (const auto& e : *entries)
        list.push_back({{"title", e.title},
                        {"template", e.template_name},
                        // A data file of our own, embedded as it stands.
                        {"html", version_static_urls(animations::source(e.template_name))}});
    return list;
}

// The card's schedule controls: suspended or not (since when), whether its card was reset
// or its due date set by hand, the date field's value and bounds, and a refused date.
json _mark_json(const ReviewPage& page) {
    const services::CardMark& m = page.mark;
    json errors = {{"date", nullptr}};
    // Replaces the null set for "date" when that field was refused.
    for (const auto& [k, v] : page.request.mark_errors) errors[k] = v;
    return {{"suspended", m.suspended()},
            {"suspended_label", m.suspended_at ? scheduler::fmt_local(m.suspended_at) : ""},
            {"reset_label", m.reset_at ? scheduler::fmt_local(m.reset_at) : ""},
            {"due_set_label", m.due_override ? scheduler::fmt_local(m.due_override) : ""},
            {"date_value", page.request.due_draft},
            {"min_date", page.today.iso()},
            {"errors", std::move(errors)}};
}

}  // namespace

std::optional<ReviewPage> build_review_page(db::Connection& conn, int64_t problem_id, const ReviewRequest& request,
                                            const DateTime& now) {
    // Built before the first read and held until the function returns, so all the reads below
    // happen during its lifetime. A read moved above it would fall outside.
    const scheduler::ReadSnapshot snapshot(conn);
    auto problem = _problem(conn, problem_id);
    if (!problem) return std::nullopt;
    ReviewPage page;
    // A copy, so the page does not depend on the caller's request staying alive until
    // review_context runs.
    page.request = request;
    page.problem = std::move(*problem);
    page.history = _history(conn, problem_id);
    // A reference into page.problem, so the problem must already be in place and must not be moved
    // away while the card is in use.
    const auto& card = page.problem.card_json;
    // The user's parameters and desired retention: the previews must show the intervals a
    // rating will really get.
    const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));
    // Without a card there is no recall estimate; the field stays empty and the context gives null
    // for it.
    if (card) page.recall = scheduler::retrievability(*card, now, engine);
    // Right after a review the estimate is 100% whatever the rating; the page says why.
    if (!page.history.empty()) {
        const DateTime last = parse_iso_strict(page.history.front().reviewed_at.value_or(""));
        // True for less than 12 hours after the newest review: one from 3 hours ago counts, one
        // from exactly 12 hours ago does not.
        page.just_reviewed = now.utc_us() - last.utc_us() < 12 * 3600 * US_PER_SECOND;
    }
    const scheduler::ReviewStanding standing = scheduler::review_standing(conn, now, request.more != 0, problem_id);
    // The progress line is left out when nothing remains in the set or when the user is reviewing
    // ahead. _day_progress can therefore count on at least one review being left.
    if (standing.left > 0 && !standing.reviewing_ahead) page.standing = standing;
    page.due = _due(page.problem.due_at, now);
    // A problem without a card is previewed from a new one made for this moment, so the buttons
    // show the intervals of a first rating. That card is used only for the previews here.
    page.previews = _previews(card ? *card : scheduler::new_card_json(now).first, now, engine);
    page.undo = find_undo_notice(conn, request.undo_id, scheduler::local_date(now), request.more != 0);
    // Its id goes into the page as seen_review. submit_review compares the posted id with the
    // newest one at that time to notice a rating recorded in between.
    page.latest = latest_rating(conn, problem_id);
    // The page has room for one undo notice: that of a review change comes first, and a change to
    // the card's schedule is looked up only without one.
    if (!page.undo)
        page.undo = find_card_mark_notice(conn, request.mark_undo_id, "/review/" + std::to_string(problem_id));
    page.mark = services::read_card_mark(conn, problem_id);
    page.today = scheduler::local_date(now);
    return page;
}

// With no review recorded, a default LatestRating is returned instead of an optional, so callers
// can compare its id and read its fields without a check.
LatestRating latest_rating(db::Connection& conn, int64_t problem_id) {
    return scheduler::newest_recorded_review(conn, problem_id).value_or(LatestRating{});
}

std::string rated_ago(const std::string& at, const DateTime& now) {
    const auto when = scheduler::_parse_dt(at);
    // A time that cannot be parsed gives a vague word instead of failing the page.
    if (!when) return "earlier";
    // A time ahead of `now` counts as 0 seconds, so clocks that disagree never show a negative
    // age. The divisions below drop the remainder: 3599 s is "59 min ago" and 7100 s is "1 h ago".
    const int64_t s = std::max<int64_t>(0, (now.utc_us() - when->utc_us()) / US_PER_SECOND);
    if (s < 60) return std::to_string(s) + " s ago";
    if (s < 3600) return std::to_string(s / 60) + " min ago";
    if (s < 24 * 3600) return std::to_string(s / 3600) + " h ago";
    // From 24 hours on the text is a date in the local time zone, such as "on Jan 3", with no
    // year.
    return "on " + strf("%b %-d", to_iso(to_offset(*when, local_tz())));
}

namespace {

// Where the set stands. Beyond the daily cap the set refills from the backlog after each
// rating, so "N of M" would grow with every review; the line then says what it counts.
json _day_progress(const std::optional<scheduler::ReviewStanding>& standing, const LatestRating& latest) {
    if (!standing) return nullptr;
    // Out of the set: rated today already (back here after the rating), or an extra.
    std::string extra;
    // `extra` stays empty for a problem that is in today's set.
    if (!standing->in_plan) {
        const auto at = scheduler::_parse_dt(latest.reviewed_at);
        const DateTime now = now_utc();
        // Tests `at` first: a problem never rated has no time to compare and falls through to
        // "this one is extra". The days compared are local ones, so a rating from just before
        // midnight is not today's.
        extra = at && scheduler::local_date(*at) == scheduler::local_date(now)
                    ? "rated " + rating_label(latest.rating) + " " + rated_ago(latest.reviewed_at, now)
                    : "this one is extra";
    }
    const int64_t left = standing->left, done = standing->done_today;
    // More due than left means the cap is holding some back. With 30 due, 8 left and 4 done the
    // text is "8 left in today's set · 4 done, 22 more due"; with 8 due it is "8 of 12 left".
    const bool refills = standing->due > left;
    const std::string text = refills ? std::to_string(left) + " left in today's set · " + std::to_string(done) +
                                           " done, " + std::to_string(standing->due - left) + " more due"
                                     : std::to_string(left) + " of " + std::to_string(left + done) + " left";
    return {{"left", left}, {"total", left + done}, {"text", text}, {"in_plan", standing->in_plan}, {"extra", extra}};
}

}  // namespace

json review_context(const ReviewPage& page) {
    const ReviewProblem& p = page.problem;
    const ReviewRequest& request = page.request;
    // Shared by the history entries and the rating form below, so a value selected in several of
    // them is rendered once. It has to outlive the building of ctx, which copies from its strings.
    OptionLists options;
    json history = json::array();
    for (const auto& h : page.history) history.push_back(_history_entry(h, p.id, options, request.history_draft));

    json previews = json::array();
    // Numbers the ratings from 1 in the order of the previews: again is 1, hard 2, good 3 and easy
    // 4.
    int key = 1;
    for (const auto& v : page.previews)
        previews.push_back({{"rating", v.rating}, {"label", v.label}, {"key", key++}, {"due", v.due}, {"rel", v.rel}});

    json reasons = json::array();
    for (const auto& r : config::FAILURE_REASONS()) reasons.push_back(r);

    const auto& recall = page.recall;
    const int64_t history_count = int64_t(page.history.size());
    // `stale` brings together two ratings: `rating` and `label` are the ones just posted, while
    // `said` names the one already recorded. Posting easy after good was recorded gives the label
    // "Easy" beside "Rated Good ...". just_reviewed also needs a recall estimate, since it
    // explains that number. The local arrays are moved in, so they are empty of use after this
    // statement.
    json ctx = {
        {"title", p.title},
        {"p",
         {{"id", p.id},
          {"slug", p.slug},
          {"title", p.title},
          {"difficulty", opt_json(p.difficulty)},
          {"category", opt_json(p.category)},
          {"url", opt_json(p.url)},
          {"first_success_at", opt_json(p.first_success_at)},
          {"last_success_at", opt_json(p.last_success_at)}}},
        {"history", std::move(history)},
        {"has_history", history_count > 0},
        {"history_count", history_count},
        {"retrievability", recall ? json(*recall) : json(nullptr)},
        {"recall_pct", recall ? json(int(std::lround(*recall * 100))) : json(nullptr)},
        {"just_reviewed", page.just_reviewed && recall.has_value()},
        {"due", page.due ? json{{"label", page.due->label},
                                {"overdue", page.due->overdue},
                                {"is_overdue", !page.due->overdue.empty()}}
                         : json(nullptr)},
        {"day_progress", _day_progress(page.standing, page.latest)},
        {"seen_review", page.latest.id},
        {"stale", request.stale ? json{{"rating", request.draft ? request.draft->rating : request.stale->rating},
                                       {"label", rating_label(request.draft ? request.draft->rating
                                                                            : request.stale->rating)},
                                       {"said", "Rated " + rating_label(request.stale->rating) + " " +
                                                    rated_ago(request.stale->reviewed_at, now_utc()) +
                                                    " in another tab or before going back: record another review?"}}
                                : json(nullptr)},
        {"undo", undo_notice_context(page.undo)},
        {"message", request.message},
        {"error", request.error},
        // The page itself answers this problem's prompts: the panel leaves them out.
        {"activity_hide_problem", p.id},
        {"failure_reasons", std::move(reasons)},
        // The rating form's lists: what a refused rating posted, else nothing and no help.
        {"reason_options", options.reason(request.draft ? request.draft->failure_reason : "")},
        {"help_options", options.help(request.draft ? request.draft->help_level : "none")},
        {"rate_errors", _form_errors(request.draft_errors)},
        {"event_id", request.event_id ? json(*request.event_id) : json(nullptr)},
        {"more", request.more},
        {"back_href", request.more != 0 ? "/?more=1" : "/"},
        {"previews", std::move(previews)},
        {"animation", _animation(p.slug)},
        {"hue", hue_json(p.category)},
        {"diff_class", difficulty_class(p.difficulty)},
        {"scheduled", p.card_json.has_value()},
        {"draft_note", request.draft ? json(request.draft->note) : json(nullptr)},
        {"page_script", "review.js"},
        {"mark", _mark_json(page)}};
    return ctx;
}

std::string preview_rel(double hours) {
    // Anything under an hour and a half reads "~1h", a due time that has already come included.
    if (hours < 1.5) return "~1h";
    // The unit is chosen before rounding, so 47.6 hours shows as "48h" while 48 hours shows as
    // "2d".
    if (hours < 48) return std::to_string(int64_t(round_half_even(hours))) + "h";
    // Halves go to the even number: 60 hours is 2.5 days and shows "2d", 84 hours is 3.5 days and
    // shows "4d".
    return std::to_string(int64_t(round_half_even(hours / 24))) + "d";
}

}  // namespace drillwise::web
