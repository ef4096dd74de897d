/*
 * Handles the posts that suspend, resume, reset or re-date cards, and the post that takes such a
 * change back. Both marking handlers read the form, check a due date with the same helper, pass
 * the ids to one service call and redirect with either the undo id or a plain message in the
 * query. A refused date, or a refused bulk field, instead renders the page again with status 422,
 * or raises ValidationError when the client does not want HTML. The date check must succeed before
 * a "due" change is applied, because applying it dereferences the date unconditionally.
 */
#include "app/web/card_mark_actions.h"

#include <httplib.h>

#include <stdexcept>
#include <vector>

#include "app/db.h"
#include "app/errors.h"
#include "app/numbers.h"
#include "app/scheduler/localtime.h"
#include "app/services/card_mark_undo.h"
#include "app/services/card_marks.h"
#include "app/web/params.h"
#include "app/web/problems_page.h"
#include "app/web/redirect.h"
#include "app/web/render.h"
#include "app/web/review_page.h"

namespace drillwise::web {

namespace {

constexpr const char* DATE_SENTENCE = "Give the date as year-month-day, for example 2027-01-31.";

// What an action returns to after it: the posted `next` when it is one of this app's
// pages, else `fallback`.
std::string _next(const Params& form, const std::string& fallback) {
    const std::string next = form.text("next");
    // The fallback skips safe_next because the handlers build it themselves; only the posted text
    // needs the check.
    return next.empty() ? fallback : safe_next(next);
}

// The date field of a "due" change, or a sentence for the field.
std::optional<Date> _due_date(const std::string& text, const DateTime& now, std::string& refusal) {
    const auto date = parse_form_date(text);
    if (!date) {
        // An empty field gets a request to choose a date, while text that does not parse gets the
        // format sentence.
        refusal = text.empty() ? "Choose the date the card is due." : DATE_SENTENCE;
        return std::nullopt;
    }
    // The moment is turned into a local calendar date first, since around midnight the UTC date
    // can differ from the user's. The strict comparison lets today through.
    if (*date < scheduler::local_date(now)) {
        refusal = "Choose today or a later date; a card cannot be due in the past.";
        return std::nullopt;
    }
    return date;
}

// Returns nullopt when the service found nothing to change. Callers must have settled the action
// beforehand: whatever is not one of the three named here is treated as "due", and then the date
// must be set.
std::optional<services::MarkChange> _apply(db::Connection& conn, const std::vector<int64_t>& ids,
                                           const std::string& action, std::optional<Date> due) {
    if (action == "suspend") return services::suspend_cards(conn, ids);
    if (action == "resume") return services::resume_cards(conn, ids);
    if (action == "reset") return services::reset_cards(conn, ids);
    return services::set_cards_due(conn, ids, *due);
}

// Only a suspend or a resume can find nothing to change.
std::string _unchanged_message(const std::string& action, size_t n) {
    const std::string whom = n == 1 ? "That problem is" : "Those problems are";
    return whom + (action == "suspend" ? " already suspended." : " not suspended.");
}

// The query of an app address ("/problems?flt=all&q=x" gives "flt=all&q=x").
Params _query_of(const std::string& address) {
    // An address without a question mark leaves the map empty, so the page request is read as if
    // no query had been given.
    std::multimap<std::string, std::string> values;
    const size_t mark = address.find('?');
    if (mark != std::string::npos) httplib::detail::parse_query_text(address.substr(mark + 1), values);
    return Params("query", std::move(values));
}

}  // namespace

std::optional<Date> parse_form_date(const std::string& text) {
    // The length test comes first so that positions 4 and 7 exist. It also refuses short forms:
    // "2027-1-31" has nine characters.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // Only digits are left in these slices, so stoi can neither throw nor read a sign or a blank.
    const int y = std::stoi(text.substr(0, 4));
    const int m = std::stoi(text.substr(5, 2));
    const int d = std::stoi(text.substr(8, 2));
    // A coarse range check before the date is built; it lets day 31 through for every month, and
    // the round trip below catches the short months.
    if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    const Date date = Date::from_ymd(y, m, d);
    // 2027-02-30 does not come back as itself.
    if (date.iso() != text) return std::nullopt;
    return date;
}

// ---- POST /problems/{id}/(suspend|resume|reset|due) --------------------------------------

void mark_problem(const httplib::Request& req, httplib::Response& res) {
    const int64_t problem_id = path_int(req, 1, "problem_id");
    const std::string action = req.matches[2];
    const Params form = Params::form(req);
    const std::string page = "/review/" + std::to_string(problem_id);
    const std::string next = _next(form, page);

    db::Connection conn = db::connect();
    // An id of zero or less is answered with 404 without asking the database.
    if (problem_id <= 0 || !services::problem_exists(conn, problem_id))
        throw HTTPError(404, "There is no problem " + std::to_string(problem_id) + ".");
    // One reading of the clock serves both the date check and the page rendered after a refusal,
    // so the two agree on which day is today.
    const DateTime now = now_utc();
    std::optional<Date> due;
    if (action == "due") {
        const std::string text = form.text("date");
        std::string refusal;
        due = _due_date(text, now, refusal);
        if (!due) {
            if (!wants_html(req)) throw ValidationError("body", "date", "date_parsing", refusal, text);
            // The review page again, the date kept and the reason beside it.
            ReviewRequest request;
            request.due_draft = text;
            request.mark_errors["date"] = refusal;
            request.error = "The due date was not set: change the date and set it again.";
            const auto built = build_review_page(conn, problem_id, request, now);
            if (!built) throw HTTPError(404, "There is no problem " + std::to_string(problem_id) + ".");
            render(req, res, "review.html", review_context(*built), conn);
            // Set after render, so the 422 stands whatever status rendering leaves.
            res.status = 422;
            return;
        }
    }
    const auto change = _apply(conn, {problem_id}, action, due);
    // No change means no undo id, so the redirect carries a sentence in place of the undo notice.
    if (!change) return see_other(res, with_query(next, "message", _unchanged_message(action, 1)));
    see_other(res, with_query(next, "mark_undo", std::to_string(change->undo_id)));
}

// ---- POST /problems/bulk --------------------------------------------------------------

void mark_problems_bulk(const httplib::Request& req, httplib::Response& res) {
    const Params form = Params::form(req);
    const std::string next = _next(form, "/problems");
    const std::string action = form.text("action");
    const std::string date_text = form.text("date");
    const DateTime now = now_utc();

    // Refusals are collected by field, so one answer can mark the ids, the action and the date
    // together.
    FieldErrors errors;
    std::vector<int64_t> ids;
    for (const std::string& raw : form.all_raw("ids")) {
        // Eighteen characters hold at most 999,999,999,999,999,999, which fits in int64_t; longer
        // text is refused unparsed.
        const auto id = raw.size() <= 18 ? parse_int(raw) : std::nullopt;
        if (!id || *id <= 0) {
            errors["ids"] = "The choice of problems could not be read; reload the page and choose again.";
            // One unreadable id refuses the whole post. The ids gathered so far go unused, because
            // nothing is applied once errors has an entry.
            break;
        }
        ids.push_back(*id);
    }
    if (errors.empty() && ids.empty()) errors["ids"] = "Check at least one problem first.";
    if (errors.empty() && ids.size() > services::CARD_MARK_MAX_PROBLEMS)
        errors["ids"] = "Choose at most " + std::to_string(services::CARD_MARK_MAX_PROBLEMS) + " problems at once.";
    // Checked even when the ids were refused, so both messages can appear at once. This check also
    // keeps an unknown action from falling through to the "due" case of _apply.
    if (!services::is_card_mark_action(action)) errors["action"] = "Choose suspend, resume, reset or set due date.";
    std::optional<Date> due;
    if (action == "due") {
        std::string refusal;
        due = _due_date(date_text, now, refusal);
        if (!due) errors["date"] = refusal;
    }

    // Opened even after a refusal, because the list page is built from the database again.
    db::Connection conn = db::connect();
    if (errors.empty()) {
        // Only invalid_argument becomes a message beside the ids; other exceptions leave the
        // handler.
        try {
            const auto change = _apply(conn, ids, action, due);
            if (!change) return see_other(res, with_query(next, "message", _unchanged_message(action, ids.size())));
            return see_other(res, with_query(next, "mark_undo", std::to_string(change->undo_id)));
        } catch (const std::invalid_argument& e) {
            // A problem deleted since the page was shown (an account switch).
            errors["ids"] = std::string(e.what()) + " Reload the page and choose again.";
        }
    }
    if (!wants_html(req)) {
        // Both successful outcomes have returned by now and the catch adds an entry, so errors has
        // a first element. A client that does not want HTML is told of that one only.
        const auto& [name, sentence] = *errors.begin();
        throw ValidationError("body", name, "value_error", sentence);
    }
    // The list the form came from, with what was posted and each refusal beside its field.
    ProblemsRequest request = read_problems_request(_query_of(next));
    // The return address may still carry the notice of an earlier action; it is dropped so it does
    // not appear beside this refusal.
    request.mark_undo.reset();
    request.message.clear();
    request.error = "Nothing was changed: " + std::to_string(errors.size()) +
                    (errors.size() == 1 ? " field needs" : " fields need") + " another look.";
    request.bulk_errors = errors;
    request.bulk_action = action;
    request.bulk_date = date_text;
    render(req, res, "problems.html", problems_context(build_problems_page(conn, request, now)), conn);
    res.status = 422;
}

// ---- POST /marks/undo/{undo_id} -------------------------------------------------------

void undo_card_marks(const httplib::Request& req, httplib::Response& res) {
    const int64_t undo_id = path_int(req, 1, "undo_id");
    const Params form = Params::form(req);
    const std::string next = _next(form, "/problems");

    db::Connection conn = db::connect();
    const services::CardMarkUndoOutcome outcome = services::undo_card_mark_change(conn, undo_id);
    // Tested before the status, and it guards the last line, which reads the description out of
    // the change.
    if (!outcome.change)
        return see_other(res, with_query(next, "error", "Nothing to undo: that change was already taken back."));
    if (outcome.status == services::CardMarkUndoStatus::stale)
        return see_other(res,
                         with_query(next, "error", "That change can no longer be undone: the card has changed since."));
    see_other(res, with_query(next, "message", "Undone: " + outcome.change->what + "."));
}

}  // namespace drillwise::web
