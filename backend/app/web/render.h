// Rendering a page: a template with the common context every page shares (account
// state, settings, wallpaper, sync indicator, activity prompts, the local action token).
//
// How a page adds itself (the problem list is an example: problems_page.h,
// problems.html, browse.cpp):
//   1. Page: app/web/<page>_page.h and .cpp hold the page as a plain record (XPage) with
//      build_<page>_page(conn, ..., now), which reads everything the page shows, and
//      <page>_context(const XPage&), which turns it into the template's context: every
//      value the page shows prepared on the C++ side (formatted numbers, booleans for
//      every test), and every name the template reads present, null when there is
//      nothing to show (tests/app/web/page_templates_test.cpp renders each template
//      against its context and fails on a name the context lacks).
//   2. Template: backend/app/templates/<page>.html, shaped as
//          {{> _layout_top}}
//          ... the page's own markup, inside <main class="page"> ...
//          {{> _layout_bottom}}
//      Context entries the layout reads: `title` (text after "Drillwise · " in the
//      window title; empty gives just "Drillwise"), `message` and `error` (the banner),
//      and `page_script` (name of a file in static/, loaded at the end of the page).
//      The navigation marks its active link from the request path by itself.
//      Classes from static/style.css: panel, panel-head, btn (btn-primary, btn-ghost,
//      btn-danger, btn-sm), chip, chip-cat (set style="--hue:{{hue}}"), diff-easy /
//      diff-medium / diff-hard, muted, stack, row, grid-2, stat, stat-value,
//      stat-label, table, empty.
//   3. Handler: in the file of its group of routes in app/web/ (today_review.cpp,
//      browse.cpp ...), declared in the group's header and listed in the route table
//      (routes.cpp). It reads the parameters through params.h (bad whole numbers and
//      missing fields become 422), opens its connection with open_page_connection(),
//      builds the page and calls render(req, res, "<page>.html", <page>_context(page),
//      conn). Entries the page sets win over common entries of the same name.
// Filters and globals any template may use: {{#asset}}style.css{{/asset}} (a static
// file's versioned address), {{#dt}}{{iso}}{{/dt}} (local date, "—" for none), {{#dtt}}...{{/dtt}} (with time), {{#strf}}%B %Y|{{iso}}{{/strf}} (strftime
// format, "|", then the value), {{#cat_hue}}{{category}}{{/cat_hue}}, {{style_v}},
// {{#animations.some-slug}}...{{/animations.some-slug}}.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/sqlite.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::templates {
class Environment;
}

namespace drillwise::web {

// The process-wide template environment (templates from TEMPLATES_DIR, with the
// filters and globals above). Created on first use; build_app creates it at start.
templates::Environment& template_env();

// The connection a page handler works on. Unless the backend runs in companion or iPad
// mode, it also asks the background thread for a quick check of the GitHub repository
// (CloudExchange::quick_check_soon): the page itself only reads, and what the check
// finds shows on the next page. Rendering never asks for it.
db::Connection open_page_connection();

// Renders `template_name` with the page's `context` plus the common context (read on
// `conn`, which stays open) and answers status 200 with the HTML. Reads only. Database
// and template errors escape (the frame answers 500).
void render(const httplib::Request& req, httplib::Response& res, const std::string& template_name,
            nlohmann::json context, db::Connection& conn);

// The same rendering, returning the HTML instead of answering.
std::string render_html(const httplib::Request& req, const std::string& template_name, nlohmann::json context,
                        db::Connection& conn);

// Adds the common entries that `context` does not set yet: companion, ipad,
// drillwise_account, account_pill, local_action_token, settings, wall, known_lists,
// sync_status, request, pending_events (and the navigation), and empty `message`, `error`
// and `page_script` for a page without them. The activity panel shows
// `activity_prompts`: pending_events less those of problem `activity_hide_problem` when
// the page sets it (a review page answers its own problem's prompts). Also tells the
// account exchange that a page was loaded (it may then exchange in the background).
void add_common_context(nlohmann::json& context, const httplib::Request& req, db::Connection& conn);

// Whether the client is a browser page that shows what it gets (navigation, form posts),
// rather than a script that reads JSON: its Accept header names text/html.
bool wants_html(const httplib::Request& req);

// A small HTML page for a refused or failed request: the navigation, `heading` (the
// status's reason phrase) and `detail`, with the built-in look. Reads no database, so it
// also serves when the database cannot be opened. Raises on a template failure.
std::string error_page_html(const httplib::Request& req, int status, const std::string& heading,
                            const std::string& detail);
// The context error_page_html renders error.html with.
nlohmann::json error_page_context(const httplib::Request& req, int status, const std::string& heading,
                                  const std::string& detail);

// `strf` of the templates: `value` (ISO date or date-time text, formatted on its own
// wall clock) formatted with the strftime format `fmt` after win_fmt; "" for an empty
// value. Raises BadTimestamp when the value is not ISO 8601.
std::string strf(const std::string& fmt, const std::string& value);

}  // namespace drillwise::web
