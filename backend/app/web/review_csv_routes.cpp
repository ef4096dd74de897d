/*
 * Moves the review log between the database and CSV over HTTP, leaving the parsing and writing to
 * the services. An import normally takes two posts: the first previews the file and renders a
 * plan, whose page carries the text on, and the second posts that text back with mode "import".
 * Both posts go through import_reviews and end in review_import_context, which turns the plan into
 * the page's headline, lists and flags. No state is kept on the server between them, so the plan
 * is worked out again from the text each time.
 */
#include "app/web/review_csv_routes.h"

#include <httplib.h>

#include <algorithm>

#include "app/db.h"
#include "app/scheduler/localtime.h"
#include "app/services/review_csv.h"
#include "app/web/browse_view.h"
#include "app/web/params.h"
#include "app/web/redirect.h"
#include "app/web/render.h"

namespace drillwise::web {

namespace {

using nlohmann::json;

// The longest list the page shows of each kind; the counts cover the rest.
constexpr size_t SHOWN_ROWS = 200;

json _rows(const std::vector<services::CsvReview>& rows) {
    // An explicit array, because a default json is null and an empty list must still be a list to
    // the template.
    json out = json::array();
    for (size_t i = 0; i < rows.size() && i < SHOWN_ROWS; ++i) {
        const auto& r = rows[i];
        out.push_back({{"line", r.line},
                       {"slug", r.slug},
                       {"title", r.title},
                       {"reviewed_at", r.reviewed_at},
                       {"rating", r.rating},
                       {"new_problem", r.new_problem}});
    }
    return out;
}

// How many rows the page leaves out of a list of `n`; null (no sentence) for none.
json _more(int64_t n) { return n > int64_t(SHOWN_ROWS) ? json(n - int64_t(SHOWN_ROWS)) : json(nullptr); }

}  // namespace

json review_import_context(const services::ReviewImportPlan& plan, const std::string& content,
                           const std::string& filename) {
    json errors = json::array();
    for (size_t i = 0; i < plan.errors.size() && i < SHOWN_ROWS; ++i)
        errors.push_back({{"line", plan.errors[i].line}, {"reason", plan.errors[i].reason}});
    // Counted from the full lists, not from the shortened ones the page shows, so 250 added rows
    // show 200 with 250 as the count and 50 as the remainder.
    const auto added = int64_t(plan.added.size());
    const auto existing = int64_t(plan.existing.size());
    const auto bad = int64_t(plan.errors.size());
    std::string headline;
    // The order of the cases matters: a plan with 10 good rows and 1 bad one must report the bad
    // row, not promise 10 additions.
    if (plan.imported)
        headline = "Imported " + plural(added, "review", "reviews") + "; the cards of their problems were replayed.";
    else if (bad)
        headline = "Nothing was imported: " + plural(bad, "row needs", "rows need") + " fixing first.";
    else if (added)
        headline = plural(added, "review", "reviews") + " would be added.";
    else
        headline = "Nothing to add: every review in the file is already here.";
    // The import is offered only for a plan not yet written, with no bad row and something to add.
    // The text is dropped after an import or when a row is bad, so such a page has nothing to post
    // again.
    return {{"title", "Import reviews"},
            {"headline", headline},
            {"filename", filename},
            {"imported", plan.imported},
            {"added", _rows(plan.added)},
            {"added_count", added},
            {"has_added", added > 0},
            {"added_more", _more(added)},
            {"existing", _rows(plan.existing)},
            {"existing_count", existing},
            {"has_existing", existing > 0},
            {"existing_more", _more(existing)},
            {"errors", std::move(errors)},
            {"error_count", bad},
            {"has_errors", bad > 0},
            {"errors_more", _more(bad)},
            {"new_problems", plan.new_problems},
            {"has_new_problems", plan.new_problems > 0},
            {"can_import", !plan.imported && bad == 0 && added > 0},
            {"content", plan.imported || bad ? "" : content}};
}

void export_reviews(const httplib::Request&, httplib::Response& res) {
    db::Connection conn = db::connect();
    const std::string csv = services::export_reviews_csv(conn);
    const std::string day = scheduler::local_date(now_utc()).iso();
    res.set_header("Content-Disposition", "attachment; filename=\"reviews-" + day + ".csv\"");
    // The log changes with each review, so a cached copy would be out of date.
    res.set_header("Cache-Control", "no-store");
    res.set_content(csv, "text/csv; charset=utf-8");
}

void import_reviews(const httplib::Request& req, httplib::Response& res) {
    const Params form = Params::form(req);
    const std::string mode = form.text("mode", "preview");
    std::string content;
    std::string filename;
    // An uploaded file wins over the text field. An upload with no content counts as none, and the
    // text carried by the preview page is used instead.
    if (auto it = req.files.find("file"); it != req.files.end() && !it->second.content.empty()) {
        content = it->second.content;
        filename = it->second.filename;
    } else {
        content = form.raw("content");
        filename = form.text("filename");
    }
    if (content.empty())
        return see_other(
            res, with_query("/settings#review-log", "error", "Import failed: choose a CSV file of reviews to import."));

    db::Connection conn = db::connect();
    // Any mode other than the exact word "import" gets a preview, so a mistyped mode does not
    // start an import.
    const services::ReviewImportPlan plan =
        mode == "import" ? services::import_reviews_csv(conn, content) : services::preview_review_import(conn, content);
    render(req, res, "review_import.html", review_import_context(plan, content, filename), conn);
    if (!plan.errors.empty()) res.status = 422;
}

}  // namespace drillwise::web
