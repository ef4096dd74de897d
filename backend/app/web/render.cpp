/*
 * Turns a page's context into HTML. render calls render_html, which fills in the shared entries
 * through add_common_context and hands the result to the one template environment. Error pages
 * take a separate path: error_page_context builds the entries itself from the default settings,
 * with no connection. Common entries are added just where the page left them out, and some are
 * computed from entries set before them, so their order matters. The environment is built on first
 * use and kept for the life of the process.
 */
#include "app/web/render.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "app/animations.h"
#include "app/config.h"
#include "app/db.h"
#include "app/scheduler/localtime.h"
#include "app/services/cloud_auth.h"
#include "app/services/cloud_exchange.h"
#include "app/services/prompt_queries.h"
#include "app/web/local_action.h"
#include "app/web/page_context.h"
#include "app/web/row_json.h"
#include "app/web/static_files.h"
#include "app/web/wallpaper.h"
#include "platform/templates.h"

namespace drillwise::web {

namespace fs = std::filesystem;

namespace {

struct NavLink {
    const char* key;
    const char* href;
    const char* label;
};

// _nav emits the links in this order. The key is what _nav_key returns for the active entry.
constexpr NavLink NAV[] = {
    {"today", "/", "Today"},           {"reviews", "/reviews", "Reviews"},
    {"problems", "/problems", "Problems"}, {"animations", "/animations", "Animations"},
    {"calendar", "/calendar", "Calendar"}, {"progress", "/progress", "Progress"},
    {"settings", "/settings", "Settings"},
};

// Which navigation entry a path belongs to; a review page is part of the daily loop.
std::string _nav_key(const std::string& path) {
    // rfind from position 0 is a prefix test. The closing slash matters: "/review/12" belongs to
    // Today, while "/reviews" falls through to its own entry.
    if (path == "/" || path.rfind("/review/", 0) == 0) return "today";
    for (const auto& link : NAV) {
        std::string href = link.href;
        // The added slash stops a longer name from matching: "/problems/3" marks Problems,
        // "/problemset" does not. Without the exclusion of "/", a path starting with "//" would
        // count as Today.
        if (href != "/" && (path == href || path.rfind(href + "/", 0) == 0)) return link.key;
    }
    // No entry has an empty key, so no link is marked active.
    return "";
}

nlohmann::json _nav(const std::string& path) {
    std::string active = _nav_key(path);
    nlohmann::json links = nlohmann::json::array();
    for (const auto& link : NAV)
        links.push_back({{"key", link.key}, {"href", link.href}, {"label", link.label}, {"active", active == link.key}});
    return links;
}

// Last write time of style.css in seconds since 1970, read from disk at each call, so an edited
// stylesheet gets a new number without a restart. It is 0 when the time can't be read; the error
// code form keeps that from throwing.
int64_t _style_version() {
    std::error_code ec;
    auto t = fs::last_write_time(config::config().STATIC_DIR / "style.css", ec);
    if (ec) return 0;
    // The epoch of file_clock differs between platforms, so the time goes to the system clock
    // before it is counted.
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

// Keyed by slug, so a template can name the animations of one problem directly. _make_env calls
// this once, so the table stays as it was when the environment was built.
nlohmann::json _animations_global() {
    nlohmann::json by_slug = nlohmann::json::object();
    for (const auto& [slug, entries] : animations::BY_SLUG()) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : entries) list.push_back({{"title", e.title}, {"template", e.template_name}});
        by_slug[slug] = list;
    }
    return by_slug;
}

// "%B %Y|2026-03-01" -> ("%B %Y", "2026-03-01"); the format ends at the first "|".
std::pair<std::string, std::string> _split_strf(const std::string& text) {
    auto bar = text.find('|');
    // Text without a bar is all format and no value, which strf answers with an empty string.
    if (bar == std::string::npos) return {text, ""};
    return {text.substr(0, bar), text.substr(bar + 1)};
}

// Filters take and return text, so the hue goes through to_string. The style version is registered
// as a function because the file can change while the process runs; the animations are registered
// as a finished value.
std::unique_ptr<templates::Environment> _make_env() {
    auto env = std::make_unique<templates::Environment>(config::config().TEMPLATES_DIR);
    env->add_filter("dt", [](const std::string& v) { return scheduler::fmt_local(v, false); });
    env->add_filter("dtt", [](const std::string& v) { return scheduler::fmt_local(v, true); });
    env->add_filter("strf", [](const std::string& v) {
        auto [fmt, value] = _split_strf(v);
        return strf(fmt, value);
    });
    env->add_filter("cat_hue", [](const std::string& v) { return std::to_string(_cat_hue(v)); });
    // {{#asset}}style.css{{/asset}} or {{#asset}}/static/walls/x.png{{/asset}}: a static
    // file's address with its content version; any other address stays as it is.
    env->add_filter("asset", [](const std::string& v) {
        constexpr std::string_view PREFIX = "/static/";
        // The prefix is cut because static_url gets names relative to the static directory here:
        // "/static/walls/x.png" is passed as "walls/x.png", in the same form as a bare
        // "style.css".
        if (v.rfind(PREFIX, 0) == 0) return static_url(std::string_view(v).substr(PREFIX.size()));
        if (!v.empty() && v.front() == '/') return v;
        return static_url(v);
    });
    env->add_dynamic("style_v", [] { return std::to_string(_style_version()); });
    env->add_global("animations", _animations_global());
    return env;
}

// An empty optional becomes null, so the key is still present for the template.
template <class T>
nlohmann::json _opt(const std::optional<T>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// The prompts as the activity panel reads them: every stored column of the prompt, its
// problem's title and slug, a link only to a web address, and the form's way back.
nlohmann::json _pending_events(db::Connection& conn, const std::string& back) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : services::unresolved_prompts(conn)) {
        // The rows come from unresolved_prompts, hence the fixed 0 for resolved. The comparison on
        // kind is made here so that the template has a plain boolean to test.
        nlohmann::json e = {{"id", p.id},
                            {"kind", p.kind},
                            {"problem_id", p.problem_id},
                            {"submission_id", _opt(p.submission_id)},
                            {"detected_at", p.detected_at},
                            {"detail", _opt(p.detail)},
                            {"resolved", 0},
                            {"title", _opt(p.title)},
                            {"slug", _opt(p.slug)},
                            {"url", opt_json(external_link(p.url))},
                            {"submitted_at", _opt(p.submitted_at)},
                            {"ago", _ago(p.detected_at)},
                            {"newly_solved", p.kind == "newly_solved"},
                            {"next", back}};
        list.push_back(std::move(e));
    }
    return list;
}

// make runs when the key is absent, so a page that supplies an entry also spares the work of
// computing it. A key set to null counts as present and is kept.
template <class F>
void _set_default(nlohmann::json& ctx, const char* key, F&& make) {
    if (!ctx.contains(key)) ctx[key] = make();
}

}  // namespace

// The static local is initialised once even when several threads arrive together. If _make_env
// throws, the next call tries again.
templates::Environment& template_env() {
    static std::unique_ptr<templates::Environment> env = _make_env();
    return *env;
}

std::string strf(const std::string& fmt, const std::string& value) {
    if (value.empty()) return "";
    DateTime dt = parse_iso_strict(value);
    std::tm tm{};
    Date d = dt.date();
    // std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
    tm.tm_year = d.year() - 1900;
    tm.tm_mon = d.month() - 1;
    tm.tm_mday = d.day();
    tm.tm_hour = dt.hour();
    tm.tm_min = dt.minute();
    tm.tm_sec = dt.second();
    // weekday() counts from Monday as 0, so Sunday, 6, becomes (6 + 1) % 7 = 0 and Monday becomes
    // 1.
    tm.tm_wday = (d.weekday() + 1) % 7;  // tm counts from Sunday
    // Days since 1 January, counted from 0: 1 March 2026 gives 31 + 28 = 59.
    tm.tm_yday = static_cast<int>(d.days - Date::from_ymd(d.year(), 1, 1).days);
    std::string f = scheduler::win_fmt(fmt);
    char buf[256];
    // strftime returns 0 when the result and its terminator don't fit the buffer, so an overlong
    // text comes out empty, not cut short.
    size_t n = std::strftime(buf, sizeof buf, f.c_str(), &tm);
    return std::string(buf, n);
}

// Keep the order of the dependent entries: account_pill reads drillwise_account, activity_prompts
// reads pending_events, and the activity count and flag read activity_prompts. They read from ctx,
// so a value the page set itself carries through to them.
void add_common_context(nlohmann::json& ctx, const httplib::Request& req, db::Connection& conn) {
    const auto& cfg = config::config();
    _set_default(ctx, "companion", [&] { return cfg.IS_COMPANION; });
    _set_default(ctx, "ipad", [&] { return cfg.IS_IPAD; });
    _set_default(ctx, "drillwise_account", [&] { return nlohmann::json(services::auth_status(conn).to_json()); });
    _set_default(ctx, "account_pill", [&] {
        const SyncStatus pill = account_pill(ctx["drillwise_account"]);
        return nlohmann::json{{"shown", !pill.state.empty()}, {"state", pill.state}, {"label", pill.label}};
    });
    // A page shown on a device whose account exchange has been quiet for a while asks
    // for one: the next page then shows what other devices did meanwhile.
    services::cloud_exchange().page_loaded();
    _set_default(ctx, "local_action_token", [] { return local_action_token(); });
    // Read even when the page brings its own settings entry, because the wallpaper is resolved
    // from the stored values.
    auto settings = db::get_all_settings(conn);
    _set_default(ctx, "settings", [&] { return nlohmann::json(settings); });
    _set_default(ctx, "wall", [&] {
        ResolvedWall w = resolve_wallpaper(settings);
        return nlohmann::json{{"enabled", w.enabled}, {"light", w.light}, {"dark", w.dark}};
    });
    _set_default(ctx, "known_lists", [] {
        nlohmann::json lists = nlohmann::json::array();
        for (const auto& l : config::KNOWN_LISTS()) lists.push_back({{"key", l.key}, {"label", l.label}});
        return lists;
    });
    _set_default(ctx, "sync_status", [&] {
        SyncStatus s = _sync_status(conn);
        return nlohmann::json{{"state", s.state}, {"label", s.label}, {"shown", true}};
    });
    _set_default(ctx, "request", [&] {
        return nlohmann::json{{"method", req.method}, {"path", req.path}, {"url", req.target}};
    });
    // The target includes the query string, so the way back from a prompt's form keeps the page's
    // parameters.
    _set_default(ctx, "pending_events", [&] { return _pending_events(conn, req.target); });
    _set_default(ctx, "nav", [&] { return _nav(req.path); });
    _set_default(ctx, "has_pending_events", [&] { return !ctx["pending_events"].empty(); });
    // The activity panel's prompts: all of them, but those of the problem a page answers
    // itself (`activity_hide_problem`, set by the review page).
    _set_default(ctx, "activity_prompts", [&] {
        // The default of -1 differs from the 0 used below for a prompt without a problem_id, so
        // such a prompt stays visible when the page hides nothing. A page that sets the key must
        // give a number, since value() throws on null.
        const int64_t hide = ctx.value("activity_hide_problem", int64_t(-1));
        nlohmann::json shown = nlohmann::json::array();
        for (const auto& e : ctx["pending_events"])
            if (e.value("problem_id", int64_t(0)) != hide) shown.push_back(e);
        return shown;
    });
    _set_default(ctx, "activity_count", [&] { return ctx["activity_prompts"].size(); });
    _set_default(ctx, "has_activity_prompts", [&] { return !ctx["activity_prompts"].empty(); });
    // What the layout reads of every page, for pages that have none.
    for (const char* key : {"message", "error", "page_script"}) _set_default(ctx, key, [] { return ""; });
}

db::Connection open_page_connection() {
    const auto& cfg = config::config();
    // Run on the background thread: the page reads what is stored and never waits for git.
    if (!cfg.IS_COMPANION && !cfg.IS_IPAD) services::cloud_exchange().quick_check_soon();
    return db::connect();
}

// The context is taken by value, so the common entries go into this call's own object and never
// into the caller's; render moves its context in to spare the copy.
std::string render_html(const httplib::Request& req, const std::string& template_name, nlohmann::json context,
                        db::Connection& conn) {
    add_common_context(context, req, conn);
    return template_env().render(template_name, context);
}

bool wants_html(const httplib::Request& req) {
    return req.get_header_value("Accept").find("text/html") != std::string::npos;
}

// Goes straight to the environment and not through render_html, whose common context needs an open
// connection.
std::string error_page_html(const httplib::Request& req, int status, const std::string& heading,
                            const std::string& detail) {
    return template_env().render("error.html", error_page_context(req, status, heading, detail));
}

// add_common_context does not run for this context, so a new entry that error.html or its layout
// reads has to be added here as well.
nlohmann::json error_page_context(const httplib::Request& req, int status, const std::string& heading,
                                  const std::string& detail) {
    const auto& defaults = config::DEFAULT_SETTINGS();
    // The defaults stand in for the stored settings, copied into the map that resolve_wallpaper is
    // given.
    const std::map<std::string, std::string> settings(defaults.begin(), defaults.end());
    const ResolvedWall w = resolve_wallpaper(settings);
    // One clear sentence under one heading: a missing page says what is missing, and a
    // detail that only repeats the heading is not shown twice.
    const bool missing = status == 404;
    // For status 404 with "Not Found" as both heading and detail, the detail is emptied here and
    // then replaced by the sentence below, under the heading "Page not found". The title keeps the
    // heading as passed.
    std::string shown_detail = detail == heading ? "" : detail;
    if (missing && shown_detail.empty()) shown_detail = "Drillwise has no page at this address.";
    nlohmann::json ctx = {{"title", heading},
                          {"status", status},
                          {"heading", missing ? std::string("Page not found") : heading},
                          {"detail", shown_detail},
                          {"nav", _nav(req.path)},
                          {"wall", {{"enabled", w.enabled}, {"light", w.light}, {"dark", w.dark}}},
                          // No database behind an error page: no sync state to show.
                          {"sync_status", {{"state", "off"}, {"label", ""}, {"shown", false}}},
                          {"account_pill", {{"shown", false}, {"state", ""}, {"label", ""}}},
                          {"pending_events", nlohmann::json::array()},
                          {"has_activity_prompts", false},
                          {"message", ""},
                          {"error", ""},
                          {"page_script", ""},
                          {"request", {{"method", req.method}, {"path", req.path}, {"url", req.target}}}};
    return ctx;
}

void render(const httplib::Request& req, httplib::Response& res, const std::string& template_name,
            nlohmann::json context, db::Connection& conn) {
    res.status = 200;
    // Moved in, not copied as set_content would: a long page is a few hundred KB.
    res.body = render_html(req, template_name, std::move(context), conn);
    // Response headers are a multimap and set_header adds to it, so a Content-Type set earlier
    // would otherwise be sent alongside this one.
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", "text/html; charset=utf-8");
}

}  // namespace drillwise::web
