#include "app/web/review_actions.h"

#include <httplib.h>

#include <iterator>
#include <optional>
#include <vector>

#include "app/clock.h"
#include "app/config.h"
#include "app/db.h"
#include "app/errors.h"
#include "app/numbers.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/services/prompts.h"
#include "app/services/review_changes.h"
#include "app/services/review_undo.h"
#include "app/unicode_text.h"
#include "app/web/form_check.h"
#include "app/web/params.h"
#include "app/web/redirect.h"
#include "app/web/render.h"
#include "app/web/review_choices.h"
#include "app/web/review_page.h"

namespace drillwise::web {

namespace {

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

// The posted `seen` (the newest review id the page showed): nullopt when the form has
// none; anything but digits is refused (422) before anything is written.
std::optional<int64_t> _seen_field(const Params& form) {
    if (!form.has("seen")) return std::nullopt;
    const std::string text = form.text("seen");
    bool digits = !text.empty() && text.size() <= 18;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    auto v = digits ? parse_int(text) : std::nullopt;
    if (!v) throw ValidationError("body", "seen", "int_parsing", "The review version must be a whole number.", text);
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

FieldErrors _field_errors(const FormCheck& check) { return check.errors().get<FieldErrors>(); }

// The review page again, status 422, with what `request` says was refused.
void _refused(const httplib::Request& req, httplib::Response& res, db::Connection& conn, int64_t problem_id,
              const ReviewRequest& request) {
    const auto page = build_review_page(conn, problem_id, request, now_utc());
    if (!page) return;
    render(req, res, "review.html", review_context(*page), conn);
    res.status = 422;
}

}  // namespace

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
    if (problem_id <= 0 || !services::problem_exists(conn, problem_id))
        throw HTTPError(404, "There is no problem " + std::to_string(problem_id) + " to rate.");
    if (!check.ok()) {
        // Nothing is recorded, and nothing the user typed is lost: the page comes back
        // with their note and choices and says beside each what to change.
        ReviewRequest request;
        request.event_id = event_id;
        request.more = more == "1" ? 1 : 0;
        request.draft = _posted_answer(check, form);
        request.draft_errors = _field_errors(check);
        request.error = not_saved_message("The rating was", check.fault_count(), "rate again");
        return _refused(req, res, conn, problem_id, request);
    }
    // A form carries the newest review its page showed. When one was recorded since (a
    // second tab, or the back button to a page already rated), nothing is recorded
    // until the user says so on the page that comes back: one stray key must not rate
    // twice. A post without the field (scripts, the tablet) records as it always did.
    if (const auto seen = _seen_field(form)) {
        const LatestRating latest = latest_rating(conn, problem_id);
        if (latest.id > *seen) {
            if (!wants_html(req))
                throw HTTPError(409, "Rated " + rating_label(latest.rating) + " " +
                                         rated_ago(latest.reviewed_at, now_utc()) +
                                         " already; post again with seen=" + std::to_string(latest.id) +
                                         " to record another review.");
            ReviewRequest request;
            request.event_id = event_id;
            request.more = more == "1" ? 1 : 0;
            request.draft = answer;
            request.stale = latest;
            _refused(req, res, conn, problem_id, request);
            res.status = 409;
            return;
        }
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
        const auto stored = services::stored_review_choices(conn, problem_id, review_id);
        if (!stored) return see_other(res, page);
        FormCheck check(form);
        const services::ReviewAnswer answer = _checked_answer(check, stored->failure_reason, stored->help_level);
        if (!check.ok()) {
            if (!wants_html(req)) {
                // A script's edit with a rating outside the four words changes nothing.
                if (!scheduler::is_rating_word(form.raw("rating"))) return see_other(res, page + "#history");
                check.raise();
            }
            ReviewRequest request;
            request.history_draft = HistoryDraft{review_id, _posted_answer(check, form), _field_errors(check)};
            request.error = not_saved_message("The review was", check.fault_count(), "save again");
            return _refused(req, res, conn, problem_id, request);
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
