/*
 * Serves the settings page and handles the posts of its study form, its wallpaper and the local
 * erase. Each post handler checks its input first, opens a database connection only once that has
 * passed, and ends in a redirect when it succeeds. When a form is refused for a browser, the
 * handler fills a SettingsRequest with the errors and _refused draws the page from it with an
 * error status; other clients get the answer of the callback the handler passes along. GET and
 * refused posts therefore share one path: SettingsRequest to build_settings_page to
 * settings_context to the template.
 */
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
#include "app/web/settings_page.h"
#include "app/web/row_json.h"
#include "app/web/scheduler_section.h"
#include "app/web/wallpaper.h"

namespace drillwise::web {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Chosen by extension alone, without regard to case, so "a.JPG" is served as image/jpeg. Any other
// extension gets the generic binary type.
const char* _content_type(const fs::path& file) {
    const std::string ext = text::ascii_lower(file.extension().string());
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".png") return "image/png";
    if (ext == ".webp") return "image/webp";
    return "application/octet-stream";
}

// The settings page of `request`, with `status`.
void _render_settings(const httplib::Request& req, httplib::Response& res, db::Connection& conn,
                      const SettingsRequest& request, int status = 200) {
    // The status is set after render, so a refusal's 422 or 403 is the one that goes out.
    render(req, res, "settings.html", settings_context(build_settings_page(conn, request, now_utc())), conn);
    res.status = status;
}

// A refused form of the settings page shown again (a browser), or the refusal in the
// form the client reads (JSON): `refusal` raises it or answers for a script.
template <class Refusal>
void _refused(const httplib::Request& req, httplib::Response& res, const SettingsRequest& request, int status,
              Refusal refusal) {
    // The callback either throws or writes the response itself. The connection is opened here
    // because callers refuse before they have opened one of their own, and a script's refusal
    // needs none.
    if (!wants_html(req)) return refusal();
    db::Connection conn = open_page_connection();
    _render_settings(req, res, conn, request, status);
}

// The GitHub web address of a repository: https://github.com/<owner>/<name>, with an
// optional ".git" and final slash. Anything else (another site, another scheme, a name
// and password in the address, a deeper path) is no repository git could fetch for us.
bool _github_repo_address(const std::string& url) {
    constexpr std::string_view ORIGIN = "https://github.com/";
    if (url.size() <= ORIGIN.size() || text::ascii_lower(url.substr(0, ORIGIN.size())) != ORIGIN) return false;
    std::string path = url.substr(ORIGIN.size());
    // The size check above leaves at least one character here, which back() needs. If that
    // character is the slash itself, the path becomes empty and the search for a slash refuses it.
    if (path.back() == '/') path.pop_back();
    const auto slash = path.find('/');
    if (slash == std::string::npos) return false;
    const std::string owner = path.substr(0, slash);
    std::string name = path.substr(slash + 1);
    if (name.size() > 4 && name.ends_with(".git")) name.resize(name.size() - 4);
    // ASCII letters and digits plus the given extras. A deeper path such as "you/repo/tree" is
    // refused here, because the split leaves "repo/tree" as the name and a slash is not among the
    // extras. A query or a fragment fails in the same way.
    auto all_of = [](const std::string& s, std::string_view extra) {
        return std::all_of(s.begin(), s.end(), [&](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   extra.find(c) != std::string_view::npos;
        });
    };
    // The names "." and ".." consist of allowed characters but are path steps, so they are
    // excluded by name.
    return !owner.empty() && owner.size() <= 39 && all_of(owner, "-") && !name.empty() && name.size() <= 100 &&
           all_of(name, "-_.") && name != "." && name != "..";
}

}  // namespace

// ---- GET /settings --------------------------------------------------------------------

void settings_page(const httplib::Request& req, httplib::Response& res) {
    auto query = Params::query(req);
    SettingsRequest request;
    // The page shows its saved state only for exactly 1, so the default of 0 means an ordinary
    // visit.
    request.saved = query.integer("saved", 0);
    request.message = query.text("message");
    request.scheduler = scheduler_notices(query);
    request.error = query.text("error");
    request.wallpaper_saved = query.text("wallpaper") == "saved";
    db::Connection conn = open_page_connection();
    _render_settings(req, res, conn, request);
}

// ---- POST /settings -------------------------------------------------------------------

void save_settings(const httplib::Request& req, httplib::Response& res) {
    auto form = Params::form(req);
    // Every field is read and checked before the first write, so a refused value changes
    // nothing, and all refusals are shown at once.
    FormCheck check(form);
    // The accepted keys and the wording of the refusal both come from the configured lists, so a
    // list added there needs no change here.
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
    // An empty deadline is valid and means none is set, so only typed text is tested. The test
    // uses the scheduler's own reader, so the form accepts what the planner can read.
    if (!s.deadline.empty() && !scheduler::deadline_setting({{"deadline", s.deadline}}))
        check.refuse("deadline", "Enter the deadline as a date, such as 2026-06-30, or leave it empty.");
    // The ticked days are joined as "0,2,4", with 0 for Monday. A refused value is joined too:
    // that does no harm, since a refusal stops the save, and the page shown again still ticks the
    // valid days.
    for (const auto& d : check.all("study_days")) {
        if (d.size() != 1 || d[0] < '0' || d[0] > '6') check.refuse("study_days", "Choose study days from Monday to Sunday.");
        s.study_days += (s.study_days.empty() ? "" : ",") + d;
    }
    s.max_new_per_day = check.whole("max_new_per_day", 4, 0, FORM_NUMBER_MAX);
    s.max_reviews_per_day = check.whole("max_reviews_per_day", 8, 0, FORM_NUMBER_MAX);
    s.buffer_days = check.whole("buffer_days", 14, 0, FORM_NUMBER_MAX);
    s.onboarding_days = check.whole("onboarding_days", 14, 0, FORM_NUMBER_MAX);
    s.backfill_per_sync = check.whole("backfill_per_sync", 12, 0, FORM_NUMBER_MAX);
    // Any non-empty text counts as on. A browser leaves an unticked checkbox out of the post, so
    // an absent field means off.
    s.show_browser_during_sync = !check.text("show_browser_during_sync").empty();
    // Trimmed before the check, so blanks pasted around the address neither cause a refusal nor
    // get stored.
    s.github_repo_url = text::trim(check.text("github_repo_url"));
    if (!s.github_repo_url.empty() && !_github_repo_address(s.github_repo_url))
        check.refuse("github_repo_url",
                     "Enter the repository's address on GitHub, such as https://github.com/you/leetcode-solutions, "
                     "or leave it empty.");

    // nullopt here is not a refusal: it leaves the stored retention as it is.
    s.desired_retention = read_desired_retention_field(check);

    if (!check.ok()) {
        SettingsRequest request;
        request.errors = check.errors().get<std::map<std::string, std::string>>();
        request.error = not_saved_message("The settings were", check.fault_count(), "save again");
        std::map<std::string, std::string> posted;
        // The raw text is echoed, so a refused number comes back as it was typed and not as the
        // value that replaced it in s. The two fields below are set from s because the page
        // expects them in their stored form: joined days, and "1" or "0".
        for (const char* key : STUDY_FIELDS) posted[key] = check.echo(key);
        posted["study_days"] = s.study_days;
        posted["show_browser_during_sync"] = s.show_browser_during_sync ? "1" : "0";
        request.study_form = std::move(posted);
        return _refused(req, res, request, 422, [&] { check.raise(); });
    }
    db::Connection conn = db::connect();
    // Holds a value when the save also rescheduled cards. The redirect then carries that undo
    // record's id so the page can offer Undo; otherwise it shows only the saved banner.
    const auto rescheduled = services::save_study_settings(conn, s);
    see_other(res, rescheduled ? scheduler_undo_address(*rescheduled, true) : "/settings?saved=1");
}

// ---- wallpaper ----------------------------------------------------------------------

void choose_wallpaper(const httplib::Request& req, httplib::Response& res) {
    const std::string choice = Params::form(req).required_text("choice");
    // An unknown choice is a plain 400 with no page shown again, unlike the typed forms.
    if (!services::is_wallpaper_choice(choice)) throw HTTPError(400, "Unknown wallpaper");
    db::Connection conn = db::connect();
    services::choose_wallpaper(conn, choice);
    see_other(res, "/settings#wallpaper");
}

void upload_wallpaper(const httplib::Request& req, httplib::Response& res) {
    // Every chosen file is checked and decoded before anything is stored: a refused file
    // changes nothing, not even the other slot.
    std::vector<std::pair<std::string, WallpaperImages>> accepted;
    SettingsRequest request;
    std::string first_refusal;
    for (const char* slot : {"light", "dark"}) {
        auto it = req.files.find(slot);
        // A browser sends a file input left empty as a part with no file name, so this skips an
        // unused slot. Uploading only the dark image is therefore valid.
        if (it == req.files.end() || it->second.filename.empty()) continue;
        const auto& file = it->second;
        // The cheap test of name and size comes first, so a file that is too large or of another
        // type is never decoded.
        std::optional<std::string> refusal = wallpaper_upload_error(file.filename, file.content.size());
        if (!refusal) {
            auto prepared = prepare_wallpaper(file.content);
            if (auto* images = std::get_if<WallpaperImages>(&prepared))
                accepted.emplace_back(slot, std::move(*images));
            else
                refusal = std::get<std::string>(prepared);
        }
        if (refusal) {
            request.errors[slot] = *refusal;
            // A browser gets a message beside each refused slot, but the redirect for other
            // clients has room for one, so the first is kept.
            if (first_refusal.empty()) first_refusal = *refusal;
        }
    }
    // Reached with nothing refused and nothing accepted when both slots were empty. Setting
    // first_refusal as well sends this case through the same refusal below.
    if (first_refusal.empty() && accepted.empty()) request.errors["upload"] = first_refusal = "Choose an image to upload";
    if (!first_refusal.empty()) {
        request.error = "The wallpaper was not changed.";
        return _refused(req, res, request, 422,
                        [&] { see_other(res, with_query("/settings", "error", first_refusal)); });
    }
    for (const auto& [slot, images] : accepted) {
        try {
            // The images are written before the setting is changed, so a failed write returns
            // while the wallpaper choice is still the old one.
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
    // The name comes from the address, so userwall_file decides which file it may mean; an unknown
    // name and a file that cannot be opened both answer 404.
    auto file = userwall_file(name);
    if (!file) throw HTTPError(404);
    std::ifstream in(*file, std::ios::binary);
    if (!in) throw HTTPError(404);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "no-cache" lets the browser keep a copy but makes it ask the server before using it again.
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
    // The word must match exactly: "delete" or "DELETE " with a trailing blank is refused. Both
    // the word and the token are needed.
    if (confirm != "DELETE" || !token_ok) {
        SettingsRequest request;
        request.confirm = confirm;
        request.error = "Nothing was deleted.";
        // The page's token is from before a restart: the page shown now carries the new one.
        request.errors["confirm"] = confirm == "DELETE" ? "This page is older than the running Drillwise; type DELETE again."
                                                        : "Type DELETE in capital letters to confirm.";
        return _refused(req, res, request, 403,
                        [] { throw HTTPError(403, "Local cache deletion was not confirmed."); });
    }
    // A running sync could write rows back into tables that are being emptied, so the erase waits
    // for the user to try again later.
    if (services::sync_progress().snapshot().active)
        return see_other(res, with_query("/settings", "error",
                                         "Wait for the active practice-account sync to finish before deleting the local cache."));
    // Signing out and wiping run as one step while the cloud exchange is paused, so no exchange
    // runs between the two.
    services::cloud_exchange().while_paused([] {
        db::Connection conn = db::connect();
        // Sign out first (the cloud keeps its data): the wipe removes the profile but the
        // token would otherwise stay in the credential store.
        services::cloud::disconnect_account(conn);
        services::clear_local_cache(conn);
    });
    // The iPad is sent to the app's own URL scheme in place of a web page, so the message below is
    // for the other platforms.
    if (config::config().IS_IPAD) return see_other(res, "drillwise://neetcode/disconnect");
    see_other(res, with_query("/settings", "message", LOCAL_CACHE_DELETED_MESSAGE));
}

std::optional<std::string> wallpaper_upload_error(const std::string& filename, size_t size) {
    // Only the last extension counts, in lower case: "wall.PNG" is tested as ".png", and
    // "wall.png.txt" as ".txt".
    if (!wallpaper_extension_allowed(text::ascii_lower(fs::path(filename).extension().string())))
        return "Wallpaper must be a JPG, PNG or WebP image";
    // A file of exactly the limit is accepted.
    if (size > size_t(WALLPAPER_MAX_BYTES)) return "Wallpaper image is too large (20 MB max)";
    return std::nullopt;
}

}  // namespace drillwise::web
