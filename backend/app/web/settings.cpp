#include "app/web/settings.h"

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <variant>
#include <vector>

#include "app/config.h"
#include "app/db.h"
#include "app/errors.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/pace.h"
#include "app/scheduler/plan_settings.h"
#include "app/services/accounts.h"
#include "app/services/cloud/sign_in.h"
#include "app/services/cloud_exchange.h"
#include "app/services/settings_changes.h"
#include "app/services/sync_progress.h"
#include "app/unicode_text.h"
#include "app/web/form_check.h"
#include "app/web/local_action.h"
#include "app/web/page_context.h"
#include "app/web/params.h"
#include "app/web/redirect.h"
#include "app/web/render.h"
#include "app/web/row_json.h"
#include "app/web/scheduler_section.h"
#include "app/web/wallpaper.h"

namespace drillwise::web {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* WEEKDAYS[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

std::set<std::string> _split_commas(const std::string& text) {
    std::set<std::string> parts;
    size_t pos = 0;
    while (pos <= text.size()) {
        auto comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        parts.insert(std::string(text::trim_ascii_blanks(std::string_view(text).substr(pos, comma - pos))));
        pos = comma + 1;
    }
    return parts;
}

std::string _status_class(const std::string& status) {
    if (status == "ok" || status == "partial" || status == "running" || status == "cancelled" || status == "error")
        return "status-" + status;
    return "";
}

// A one-line digest of a sync summary for the log table.
std::string _summary_line(const std::optional<std::string>& summary) {
    if (!summary) return "";
    json s = json::parse(*summary, nullptr, false);
    if (!s.is_object()) return "";
    std::string line;
    auto add = [&](const char* key, const char* label) {
        if (s.contains(key) && s[key].is_number_integer()) {
            if (!line.empty()) line += " · ";
            line += std::to_string(s[key].get<int64_t>()) + " " + label;
        }
    };
    add("problems_seen", "problems");
    add("solved_total", "solved");
    add("newly_solved", "new");
    add("submissions_ingested", "submissions");
    add("matched_problems", "matched");
    return line;
}

json _logs(db::Connection& conn) {
    json list = json::array();
    for (const auto& r : conn.query("SELECT * FROM sync_log ORDER BY id DESC LIMIT 10")) {
        json e = row_json(r);
        e["status_class"] = _status_class(r["status"].text_or_empty());
        e["summary_line"] = _summary_line(r["summary"].opt_text());
        list.push_back(std::move(e));
    }
    return list;
}

json _custom_wall() {
    auto files = _custom_wall_files();
    json out = {{"light", nullptr}, {"dark", nullptr}};
    for (const auto& [slot, file] : files) out[slot] = userwall_url(file);
    return out;
}

// The preview of the uploaded images: each slot's thumbnail (its image when it has none),
// and one uploaded image serves both halves, as it serves the page.
json _custom_thumbs(const json& custom) {
    json out = {{"light", nullptr}, {"dark", nullptr}};
    for (const char* slot : {"light", "dark"}) {
        if (custom[slot].is_null()) continue;
        const auto thumb = custom_wall_thumb(slot);
        out[slot] = thumb ? json(userwall_url(*thumb)) : custom[slot];
    }
    if (out["light"].is_null()) out["light"] = out["dark"];
    if (out["dark"].is_null()) out["dark"] = out["light"];
    return out;
}

// The small copy of a built-in wallpaper that the settings page shows: the same name
// under walls/thumbs/ (scripts/make_wallpapers.py writes both). Six full images would
// cost the page the weight of six wallpapers.
std::string _thumb_of(const std::string& image) {
    const auto slash = image.rfind('/');
    if (slash == std::string::npos) return image;
    return image.substr(0, slash) + "/thumbs" + image.substr(slash);
}

const char* _content_type(const fs::path& file) {
    const std::string ext = text::ascii_lower(file.extension().string());
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".png") return "image/png";
    if (ext == ".webp") return "image/webp";
    return "application/octet-stream";
}

// What the settings page shows besides the stored data: the notices of the last action,
// and after a refused form what was posted, with each refusal beside its field.
struct SettingsView {
    int64_t saved = 0;
    std::string message;
    std::string error;
    bool wallpaper_saved = false;
    // The study form's fields as the page shows them (see _STUDY_FIELDS); nullopt: the
    // stored settings.
    std::optional<std::map<std::string, std::string>> study_form;
    nlohmann::json errors = nlohmann::json::object();  // field name -> message
    std::string confirm;                                // the erase form's typed word
    int status = 200;
};

// The study form's fields as texts: the settings' own keys (study_days as its stored
// text, show_browser_during_sync "1" or "0").
constexpr const char* _STUDY_FIELDS[] = {"target_list",       "deadline",         "study_days",
                                         "max_new_per_day",   "max_reviews_per_day", "buffer_days",
                                         "onboarding_days",   "backfill_per_sync",   "show_browser_during_sync",
                                         "github_repo_url",   "desired_retention"};

std::map<std::string, std::string> _stored_study_form(const std::map<std::string, std::string>& settings) {
    std::map<std::string, std::string> form;
    for (const char* key : _STUDY_FIELDS) {
        auto it = settings.find(key);
        form[key] = it == settings.end() ? "" : it->second;
    }
    return form;
}

// Settings that leave no day for new problems are kept (the user may be about to fix
// another one) but said beside the field to change.
json _study_warnings(const std::map<std::string, std::string>& form, const json& errors) {
    json warnings = json::object();
    const auto blocked = scheduler::study_days_blocked(scheduler::read_plan_settings(form),
                                                       scheduler::local_date(now_utc()));
    if (!blocked) return warnings;
    switch (*blocked) {
        case scheduler::StudyDaysBlocked::no_study_days:
            warnings["study_days"] = "No day is chosen, so no new problems are planned.";
            break;
        case scheduler::StudyDaysBlocked::deadline_reached:
            warnings["deadline"] = "No study day is left before this date, so no new problems are planned.";
            break;
        case scheduler::StudyDaysBlocked::buffer:
            warnings["buffer_days"] =
                "These days take up all the time left before the deadline, so no new problems are planned.";
            break;
        case scheduler::StudyDaysBlocked::weekdays:
            warnings["study_days"] =
                "None of these days comes before the review buffer starts, so no new problems are planned.";
            break;
    }
    for (const auto& [field, _] : errors.items()) warnings.erase(field);
    return warnings;
}

void _render_settings(const httplib::Request& req, httplib::Response& res, db::Connection& conn,
                      const SettingsView& view) {
    auto settings = db::get_all_settings(conn);
    auto source = active_source(conn);
    auto last_ok = conn.query_one(
        "SELECT finished_at FROM sync_log WHERE status IN ('ok', 'partial') ORDER BY id DESC LIMIT 1");

    const std::string choice = settings["wallpaper"].empty() ? "monterra" : settings["wallpaper"];
    json walls = json::array();
    for (const auto& w : config::WALLPAPERS())
        walls.push_back({{"key", w.key}, {"name", w.name}, {"light", w.light}, {"dark", w.dark},
                         {"thumb_light", _thumb_of(w.light)}, {"thumb_dark", _thumb_of(w.dark)},
                         {"selected", choice == w.key}});
    json custom = _custom_wall();
    json custom_thumb = _custom_thumbs(custom);

    const std::map<std::string, std::string> form = view.study_form ? *view.study_form : _stored_study_form(settings);
    json lists = json::array();
    for (const auto& l : config::KNOWN_LISTS())
        lists.push_back({{"key", l.key}, {"label", l.label}, {"selected", form.at("target_list") == l.key}});

    auto days = _split_commas(form.at("study_days"));
    json day_choices = json::array();
    for (int d = 0; d < 7; ++d)
        day_choices.push_back({{"value", std::to_string(d)}, {"label", WEEKDAYS[d]}, {"checked", days.count(std::to_string(d)) > 0}});

    const auto progress = services::sync_progress().snapshot();
    json ctx = {{"title", "Settings"},
                {"saved", view.saved},
                {"just_saved", view.saved == 1},
                {"logs", _logs(conn)},
                {"has_logs", conn.scalar("SELECT count(*) FROM sync_log").as_int() > 0},
                {"source", source ? json(*source) : json(nullptr)},
                {"is_neetcode", source == "neetcode"},
                {"is_leetcode", source == "leetcode"},
                {"source_label", source ? json(*source == "neetcode" ? "NeetCode" : "LeetCode") : json(nullptr)},
                {"username", settings["neetcode_username"]},
                {"lc_username", settings["leetcode_username"]},
                {"last_ok", last_ok ? value_json((*last_ok)["finished_at"]) : json(nullptr)},
                {"message", view.message},
                {"error", view.error},
                {"wallpapers", walls},
                {"custom_wall", custom},
                {"has_custom_wall", !custom["light"].is_null() || !custom["dark"].is_null()},
                {"custom_thumb", custom_thumb},
                {"wall_custom", choice == "custom"},
                {"wall_none", choice == "none"},
                {"wallpaper_saved", view.wallpaper_saved},
                {"form", form},
                {"errors", view.errors},
                {"warnings", _study_warnings(form, view.errors)},
                // Refused values in the folded sync options must not stay hidden.
                {"sync_options_open", view.errors.contains("backfill_per_sync") || view.errors.contains("github_repo_url")},
                {"confirm", view.confirm},
                {"list_choices", lists},
                {"day_choices", day_choices},
                {"browser_visible", form.at("show_browser_during_sync") == "1"},
                {"sync_active", progress.active},
                {"page_script", "settings.js"}};
    ctx["scheduler"] = scheduler_section_context(build_scheduler_section(conn, settings, Params::query(req)));
    render(req, res, "settings.html", std::move(ctx), conn);
    res.status = view.status;
}

// A refused form of the settings page shown again (a browser), or the refusal in the
// form the client reads (JSON): `refusal` raises it or answers for a script.
template <class Refusal>
void _refused(const httplib::Request& req, httplib::Response& res, SettingsView view, Refusal refusal) {
    if (!wants_html(req)) return refusal();
    db::Connection conn = open_page_connection();
    _render_settings(req, res, conn, view);
}

// The GitHub web address of a repository: https://github.com/<owner>/<name>, with an
// optional ".git" and final slash. Anything else (another site, another scheme, a name
// and password in the address, a deeper path) is no repository git could fetch for us.
bool _github_repo_address(const std::string& url) {
    constexpr std::string_view ORIGIN = "https://github.com/";
    if (url.size() <= ORIGIN.size() || text::ascii_lower(url.substr(0, ORIGIN.size())) != ORIGIN) return false;
    std::string path = url.substr(ORIGIN.size());
    if (path.back() == '/') path.pop_back();
    const auto slash = path.find('/');
    if (slash == std::string::npos) return false;
    const std::string owner = path.substr(0, slash);
    std::string name = path.substr(slash + 1);
    if (name.size() > 4 && name.ends_with(".git")) name.resize(name.size() - 4);
    auto all_of = [](const std::string& s, std::string_view extra) {
        return std::all_of(s.begin(), s.end(), [&](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   extra.find(c) != std::string_view::npos;
        });
    };
    return !owner.empty() && owner.size() <= 39 && all_of(owner, "-") && !name.empty() && name.size() <= 100 &&
           all_of(name, "-_.") && name != "." && name != "..";
}

}  // namespace

// ---- GET /settings --------------------------------------------------------------------

void settings_page(const httplib::Request& req, httplib::Response& res) {
    auto query = Params::query(req);
    SettingsView view;
    view.saved = query.integer("saved", 0);
    view.message = query.text("message");
    view.error = query.text("error");
    view.wallpaper_saved = query.text("wallpaper") == "saved";
    db::Connection conn = open_page_connection();
    _render_settings(req, res, conn, view);
}

// ---- POST /settings -------------------------------------------------------------------

void save_settings(const httplib::Request& req, httplib::Response& res) {
    auto form = Params::form(req);
    // Every field is read and checked before the first write, so a refused value changes
    // nothing, and all refusals are shown at once.
    FormCheck check(form);
    const auto& lists = config::KNOWN_LISTS();
    std::vector<std::string> list_keys;
    std::string list_names;  // "Blind 75, NeetCode 150 or NeetCode 250"
    for (size_t i = 0; i < lists.size(); ++i) {
        list_keys.push_back(lists[i].key);
        list_names += (i == 0 ? "" : i + 1 < lists.size() ? ", " : " or ") + lists[i].label;
    }
    services::StudySettings s;
    s.target_list = check.one_of("target_list", list_keys, "Choose one of the lists: " + list_names + ".");
    s.deadline = check.text("deadline");
    if (!s.deadline.empty() && !scheduler::deadline_setting({{"deadline", s.deadline}}))
        check.refuse("deadline", "Enter the deadline as a date, such as 2026-06-30, or leave it empty.");
    for (const auto& d : check.all("study_days")) {
        if (d.size() != 1 || d[0] < '0' || d[0] > '6') check.refuse("study_days", "Choose study days from Monday to Sunday.");
        s.study_days += (s.study_days.empty() ? "" : ",") + d;
    }
    s.max_new_per_day = check.whole("max_new_per_day", 4, 0, FORM_NUMBER_MAX);
    s.max_reviews_per_day = check.whole("max_reviews_per_day", 8, 0, FORM_NUMBER_MAX);
    s.buffer_days = check.whole("buffer_days", 14, 0, FORM_NUMBER_MAX);
    s.onboarding_days = check.whole("onboarding_days", 14, 0, FORM_NUMBER_MAX);
    s.backfill_per_sync = check.whole("backfill_per_sync", 12, 0, FORM_NUMBER_MAX);
    s.show_browser_during_sync = !check.text("show_browser_during_sync").empty();
    s.github_repo_url = text::trim(check.text("github_repo_url"));
    if (!s.github_repo_url.empty() && !_github_repo_address(s.github_repo_url))
        check.refuse("github_repo_url",
                     "Enter the repository's address on GitHub, such as https://github.com/you/leetcode-solutions, "
                     "or leave it empty.");

    s.desired_retention = read_desired_retention_field(check);

    if (!check.ok()) {
        SettingsView view;
        view.status = 422;
        view.errors = check.errors();
        view.error = not_saved_message("The settings were", check.fault_count(), "save again");
        std::map<std::string, std::string> posted;
        for (const char* key : _STUDY_FIELDS) posted[key] = check.echo(key);
        posted["study_days"] = s.study_days;
        posted["show_browser_during_sync"] = s.show_browser_during_sync ? "1" : "0";
        view.study_form = std::move(posted);
        return _refused(req, res, std::move(view), [&] { check.raise(); });
    }
    db::Connection conn = db::connect();
    const auto rescheduled = services::save_study_settings(conn, s);
    see_other(res, rescheduled ? scheduler_undo_address(*rescheduled, true) : "/settings?saved=1");
}

// ---- wallpaper ----------------------------------------------------------------------

void choose_wallpaper(const httplib::Request& req, httplib::Response& res) {
    const std::string choice = Params::form(req).required_text("choice");
    if (!services::is_wallpaper_choice(choice)) throw HTTPError(400, "Unknown wallpaper");
    db::Connection conn = db::connect();
    services::choose_wallpaper(conn, choice);
    see_other(res, "/settings#wallpaper");
}

void upload_wallpaper(const httplib::Request& req, httplib::Response& res) {
    // Every chosen file is checked and decoded before anything is stored: a refused file
    // changes nothing, not even the other slot.
    std::vector<std::pair<std::string, WallpaperImages>> accepted;
    SettingsView view;
    std::string first_refusal;
    for (const char* slot : {"light", "dark"}) {
        auto it = req.files.find(slot);
        if (it == req.files.end() || it->second.filename.empty()) continue;
        const auto& file = it->second;
        std::optional<std::string> refusal = wallpaper_upload_error(file.filename, file.content.size());
        if (!refusal) {
            auto prepared = prepare_wallpaper(file.content);
            if (auto* images = std::get_if<WallpaperImages>(&prepared))
                accepted.emplace_back(slot, std::move(*images));
            else
                refusal = std::get<std::string>(prepared);
        }
        if (refusal) {
            view.errors[slot] = *refusal;
            if (first_refusal.empty()) first_refusal = *refusal;
        }
    }
    if (first_refusal.empty() && accepted.empty()) view.errors["upload"] = first_refusal = "Choose an image to upload";
    if (!first_refusal.empty()) {
        view.status = 422;
        view.error = "The wallpaper was not changed.";
        return _refused(req, res, std::move(view),
                        [&] { see_other(res, with_query("/settings", "error", first_refusal)); });
    }
    for (const auto& [slot, images] : accepted) {
        try {
            store_wallpaper(slot, images);
        } catch (const std::system_error& e) {
            return see_other(res, with_query("/settings", "error",
                                             "Could not store the wallpaper image (" + e.code().message() + ")."));
        }
    }
    db::Connection conn = db::connect();
    services::choose_wallpaper(conn, "custom");
    see_other(res, "/settings?wallpaper=saved#wallpaper");
}

void userwall(const httplib::Request& req, httplib::Response& res) {
    // The server has already decoded the path; decoding again would turn "%252F" into "/".
    const std::string name = req.matches[1].str();
    auto file = userwall_file(name);
    if (!file) throw HTTPError(404);
    std::ifstream in(*file, std::ios::binary);
    if (!in) throw HTTPError(404);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_header("Cache-Control", "no-cache");
    res.set_content(body, _content_type(*file));
}

// ---- local cache ----------------------------------------------------------------------

void delete_local_cache(const httplib::Request& req, httplib::Response& res) {
    auto form = Params::form(req);
    const std::string confirm = form.text("confirm");
    const std::string token = form.text("token");
    // Evaluate both checks fully so the refusal takes the same path whichever fails.
    const bool token_ok = local_action_token_matches(token);
    if (confirm != "DELETE" || !token_ok) {
        SettingsView view;
        view.status = 403;
        view.confirm = confirm;
        view.error = "Nothing was deleted.";
        // The page's token is from before a restart: the page shown now carries the new one.
        view.errors["confirm"] = confirm == "DELETE" ? "This page is older than the running Drillwise; type DELETE again."
                                                     : "Type DELETE in capital letters to confirm.";
        return _refused(req, res, std::move(view),
                        [] { throw HTTPError(403, "Local cache deletion was not confirmed."); });
    }
    if (services::sync_progress().snapshot().active)
        return see_other(res, with_query("/settings", "error",
                                         "Wait for the active practice-account sync to finish before deleting the local cache."));
    services::cloud_exchange().while_paused([] {
        db::Connection conn = db::connect();
        // Sign out first (the cloud keeps its data): the wipe removes the profile but the
        // token would otherwise stay in the credential store.
        services::cloud::disconnect_account(conn);
        services::clear_local_cache(conn);
    });
    if (config::config().IS_IPAD) return see_other(res, "drillwise://neetcode/disconnect");
    see_other(res, with_query("/settings", "message", LOCAL_CACHE_DELETED_MESSAGE));
}

std::optional<std::string> wallpaper_upload_error(const std::string& filename, size_t size) {
    if (!wallpaper_extension_allowed(text::ascii_lower(fs::path(filename).extension().string())))
        return "Wallpaper must be a JPG, PNG or WebP image";
    if (size > size_t(WALLPAPER_MAX_BYTES)) return "Wallpaper image is too large (20 MB max)";
    return std::nullopt;
}

}  // namespace drillwise::web
