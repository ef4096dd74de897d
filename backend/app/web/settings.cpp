#include "app/web/settings.h"

#include <httplib.h>

#include <fstream>
#include <set>

#include "app/config.h"
#include "app/db.h"
#include "app/errors.h"
#include "app/services/accounts.h"
#include "app/services/cloud_queue.h"
#include "app/services/settings_changes.h"
#include "app/services/sync_progress.h"
#include "app/unicode_text.h"
#include "app/web/local_action.h"
#include "app/web/page_context.h"
#include "app/web/params.h"
#include "app/web/redirect.h"
#include "app/web/render.h"
#include "app/web/row_json.h"
#include "app/web/wallpaper.h"
#include "platform/atomic_file.h"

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

}  // namespace

// ---- GET /settings --------------------------------------------------------------------

void settings_page(const httplib::Request& req, httplib::Response& res) {
    auto query = Params::query(req);
    const int64_t saved = query.integer("saved", 0);
    const std::string message = query.text("message");
    const std::string error = query.text("error");

    db::Connection conn = open_page_connection();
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

    json lists = json::array();
    for (const auto& l : config::KNOWN_LISTS())
        lists.push_back({{"key", l.key}, {"label", l.label}, {"selected", settings["target_list"] == l.key}});

    auto days = _split_commas(settings["study_days"]);
    json day_choices = json::array();
    for (int d = 0; d < 7; ++d)
        day_choices.push_back({{"value", std::to_string(d)}, {"label", WEEKDAYS[d]}, {"checked", days.count(std::to_string(d)) > 0}});

    const auto progress = services::sync_progress().snapshot();
    json ctx = {{"title", "Settings"},
                {"saved", saved},
                {"just_saved", saved == 1},
                {"logs", _logs(conn)},
                {"has_logs", conn.scalar("SELECT count(*) FROM sync_log").as_int() > 0},
                {"source", source ? json(*source) : json(nullptr)},
                {"is_neetcode", source == "neetcode"},
                {"is_leetcode", source == "leetcode"},
                {"source_label", source ? json(*source == "neetcode" ? "NeetCode" : "LeetCode") : json(nullptr)},
                {"username", settings["neetcode_username"]},
                {"lc_username", settings["leetcode_username"]},
                {"last_ok", last_ok ? value_json((*last_ok)["finished_at"]) : json(nullptr)},
                {"message", message},
                {"error", error},
                {"wallpapers", walls},
                {"custom_wall", custom},
                {"has_custom_wall", !custom["light"].is_null() || !custom["dark"].is_null()},
                // One uploaded image serves both halves of the preview, as it serves the page.
                {"custom_thumb", {{"light", custom["light"].is_null() ? custom["dark"] : custom["light"]},
                                  {"dark", custom["dark"].is_null() ? custom["light"] : custom["dark"]}}},
                {"wall_custom", choice == "custom"},
                {"wall_none", choice == "none"},
                {"list_choices", lists},
                {"day_choices", day_choices},
                {"browser_visible", settings["show_browser_during_sync"] == "1"},
                {"sync_active", progress.active},
                {"page_script", "settings.js"}};
    render(req, res, "settings.html", std::move(ctx), conn);
}

// ---- POST /settings -------------------------------------------------------------------

void save_settings(const httplib::Request& req, httplib::Response& res) {
    auto form = Params::form(req);
    // Every field is read and checked before the first write, so a bad number changes
    // nothing.
    services::StudySettings s;
    s.target_list = form.required_text("target_list");
    s.deadline = form.text("deadline");
    for (const auto& d : form.all("study_days")) s.study_days += (s.study_days.empty() ? "" : ",") + d;
    s.max_new_per_day = form.integer("max_new_per_day", 4);
    s.max_reviews_per_day = form.integer("max_reviews_per_day", 8);
    s.buffer_days = form.integer("buffer_days", 14);
    s.onboarding_days = form.integer("onboarding_days", 14);
    s.backfill_per_sync = form.integer("backfill_per_sync", 12);
    s.show_browser_during_sync = !form.text("show_browser_during_sync").empty();
    s.github_repo_url = text::trim(form.text("github_repo_url"));

    db::Connection conn = db::connect();
    services::save_study_settings(conn, s);
    see_other(res, "/settings?saved=1");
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
    int saved = 0;
    for (const char* slot : {"light", "dark"}) {
        auto it = req.files.find(slot);
        if (it == req.files.end() || it->second.filename.empty()) continue;
        const auto& file = it->second;
        if (auto error = wallpaper_upload_error(file.filename, file.content.size()))
            return see_other(res, with_query("/settings", "error", *error));
        const fs::path dir = _wallpaper_dir();
        const std::string prefix = std::string("custom-") + slot + ".";
        // The stored name is ours: the slot and an allowed extension, never the upload's
        // own name.
        const fs::path target =
            dir / (prefix.substr(0, prefix.size() - 1) + text::ascii_lower(fs::path(file.filename).extension().string()));
        // The new image is whole on disk before the old one goes: a full disk leaves the
        // old image in place, never a truncated one.
        try {
            platform::write_file_atomically(target, file.content);
        } catch (const std::system_error& e) {
            return see_other(res, with_query("/settings", "error",
                                             "Could not store the wallpaper image (" + e.code().message() + ")."));
        }
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.path() != target)
                fs::remove(entry.path(), ec);
        ++saved;
    }
    if (saved == 0) return see_other(res, with_query("/settings", "error", "Choose an image to upload"));
    db::Connection conn = db::connect();
    services::choose_wallpaper(conn, "custom");
    see_other(res, "/settings#wallpaper");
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
    if (confirm != "DELETE" || !token_ok) throw HTTPError(403, "Local cache deletion was not confirmed.");
    if (services::sync_progress().snapshot().active)
        return see_other(res, with_query("/settings", "error",
                                         "Wait for the active practice-account sync to finish before deleting the local cache."));
    {
        std::lock_guard lock(services::cloud_sync_lock());
        db::Connection conn = db::connect();
        // Signing out of the cloud account belongs here, before the wipe; no sign-in
        // exists yet, so there is no session to end.
        services::clear_local_cache(conn);
    }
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
