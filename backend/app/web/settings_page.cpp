/*
 * Gathers what the settings page shows and turns it into the JSON its template reads.
 * build_settings_page does the reading: it takes the request's outcome, the stored settings, the
 * sync log, the wallpapers and the scheduler section into one SettingsPage. settings_context then
 * only reshapes that page, without touching the database. The form is the typed one after a
 * refusal and the stored one otherwise, and the warnings are worked out from whichever is shown.
 * The small helpers in between supply defaults, so that the template finds a value or a null under
 * each name.
 */
#include "app/web/settings_page.h"

#include <set>

#include "app/config.h"
#include "app/db.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/pace.h"
#include "app/scheduler/plan_settings.h"
#include "app/scheduler/read_snapshot.h"
#include "app/services/sync_log_queries.h"
#include "app/services/sync_progress.h"
#include "app/unicode_text.h"
#include "app/web/page_context.h"
#include "app/web/wallpaper.h"

namespace drillwise::web {

namespace {

using nlohmann::json;

// Indexed by the digit stored in `study_days`, so 0 is Monday. Changing the order would put the
// labels on the wrong days.
constexpr const char* WEEKDAYS[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// "0, 2,4" gives {"0", "2", "4"}; the blanks around each piece are dropped and repeats collapse in
// the set. Empty text gives a set holding one empty string, which matches no weekday, so callers
// should look for a value and not test whether the set is empty.
std::set<std::string> _split_commas(const std::string& text) {
    std::set<std::string> parts;
    size_t pos = 0;
    // The comparison includes the end of the text, so a last piece is taken even when it is empty.
    // At the last piece comma is text.size(), which puts pos one past it and ends the loop.
    while (pos <= text.size()) {
        auto comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        parts.insert(std::string(text::trim_ascii_blanks(std::string_view(text).substr(pos, comma - pos))));
        pos = comma + 1;
    }
    return parts;
}

// Only these known statuses become a CSS class. Any other text, or a missing status passed in as
// "", gets no class, so stored text does not reach the class attribute unchecked.
std::string _status_class(const std::string& status) {
    if (status == "ok" || status == "partial" || status == "running" || status == "cancelled" || status == "error")
        return "status-" + status;
    return "";
}

// A one-line digest of a sync summary for the log table.
std::string _summary_line(const std::optional<std::string>& summary) {
    if (!summary) return "";
    // With exceptions turned off, text that is not JSON parses to a discarded value, which is not
    // an object. A damaged summary thus gives an empty line and the rest of the page still shows.
    json s = json::parse(*summary, nullptr, false);
    if (!s.is_object()) return "";
    std::string line;
    // Adds a count only when it is there as a whole number, so older or partial summaries give a
    // shorter line. {"problems_seen": 150, "newly_solved": 3} becomes "150 problems · 3 new". A
    // zero is shown, as it is a count like the others.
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

std::vector<SyncLogLine> _logs(db::Connection& conn) {
    std::vector<SyncLogLine> out;
    for (auto& entry : services::recent_sync_logs(conn, 10)) {
        // These three fields are moved out of the entry, so from here on the status must be read
        // from `line`. The summary stays behind in the entry and is read below.
        SyncLogLine line{std::move(entry.started_at), std::move(entry.status), std::move(entry.error), "", ""};
        line.status_class = _status_class(line.status.value_or(""));
        line.summary_line = _summary_line(entry.summary);
        out.push_back(std::move(line));
    }
    return out;
}

// The uploaded images, and the preview of each slot: its thumbnail (its image when it
// has none), and one uploaded image serves both halves, as it serves the page.
void _custom_wall(SettingsPage& page) {
    // Visits only the slots that have an uploaded file; the other slot keeps an empty image and
    // thumbnail.
    for (const auto& [slot, file] : _custom_wall_files()) {
        CustomWallSlot& s = slot == "light" ? page.custom_light : page.custom_dark;
        s.image = userwall_url(file);
        const auto thumb = custom_wall_thumb(slot);
        s.thumb = thumb ? userwall_url(*thumb) : *s.image;
    }
    // With only a light upload, the first line changes nothing and the second gives dark the light
    // thumbnail. With no upload both stay empty. Only thumbnails are shared: `image` stays empty
    // for a slot without its own file, so the page can still tell which slots were filled.
    if (!page.custom_light.thumb) page.custom_light.thumb = page.custom_dark.thumb;
    if (!page.custom_dark.thumb) page.custom_dark.thumb = page.custom_light.thumb;
}

// A setting never stored becomes empty text, so each of STUDY_FIELDS has an entry.
// settings_context reads the form with at(), which throws for a missing key.
std::map<std::string, std::string> _stored_study_form(const std::map<std::string, std::string>& settings) {
    std::map<std::string, std::string> form;
    for (const char* key : STUDY_FIELDS) {
        auto it = settings.find(key);
        form[key] = it == settings.end() ? "" : it->second;
    }
    return form;
}

// Settings that leave no day for new problems are kept (the user may be about to fix
// another one) but said beside the field to change.
std::map<std::string, std::string> _study_warnings(const std::map<std::string, std::string>& form,
                                                   const std::map<std::string, std::string>& errors,
                                                   const DateTime& now) {
    std::map<std::string, std::string> warnings;
    // Works from the form as shown, which after a refusal holds the typed values and not the
    // stored ones. The date is the local one for `now`, since a deadline is a calendar day.
    const auto blocked =
        scheduler::study_days_blocked(scheduler::read_plan_settings(form), scheduler::local_date(now));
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
    // A field that was refused shows only its error; a warning about a value that was not accepted
    // would confuse the two.
    for (const auto& [field, _] : errors) warnings.erase(field);
    return warnings;
}

// The small copy of a built-in wallpaper that the settings page shows: the same name
// under walls/thumbs/ (scripts/make_wallpapers.py writes both). Six full images would
// cost the page the weight of six wallpapers.
std::string _thumb_of(const std::string& image) {
    // Puts the folder in front of the file name: "walls/a.webp" becomes "walls/thumbs/a.webp".
    // Text without a slash, such as an empty image, comes back unchanged.
    const auto slash = image.rfind('/');
    if (slash == std::string::npos) return image;
    return image.substr(0, slash) + "/thumbs" + image.substr(slash);
}

// Gives null for a missing value, so the template can tell it from text that is empty.
json _opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

SettingsPage build_settings_page(db::Connection& conn, const SettingsRequest& request, const DateTime& now) {
    // Constructed before the first query and held until the function returns, so it spans all the
    // reads below. Moving a query above it would leave that query outside the snapshot.
    const scheduler::ReadSnapshot snapshot(conn);
    SettingsPage page;
    page.request = request;
    page.settings = db::get_all_settings(conn);
    page.source = active_source(conn);
    page.last_ok = services::last_saved_sync_at(conn);
    page.logs = _logs(conn);
    // A wallpaper that was never chosen, or is stored as empty text, falls back to "monterra". The
    // lookup with [] also adds an empty "wallpaper" entry to page.settings when there was none.
    page.wallpaper = page.settings["wallpaper"].empty() ? "monterra" : page.settings["wallpaper"];
    _custom_wall(page);
    // After a refusal the typed values win, so nothing the user entered is lost. A form passed in
    // must carry at least target_list, study_days and show_browser_during_sync, which
    // settings_context reads with at().
    page.form = request.study_form ? *request.study_form : _stored_study_form(page.settings);
    // Must follow the choice of the form above, which it examines.
    page.warnings = _study_warnings(page.form, request.errors, now);
    page.sync_active = services::sync_progress().snapshot().active;
    // Gets the same settings map and the same `now` as the rest of the page, so the scheduler
    // section cannot disagree with the form about either.
    page.scheduler = build_scheduler_section(conn, page.settings, request.scheduler, now);
    return page;
}

namespace {

// The snapshot section names this platform's own places: a Mac has iCloud Drive and
// pairs with the iPad companion; elsewhere the file goes to the Downloads folder and
// carries the data to another computer or the tablet.
json _companion_words() {
#ifdef __APPLE__
    // Chosen when the program is built, not when it runs. Both branches must keep the same four
    // keys, as the template reads them on either platform.
    return {{"nav", "iPad"},
            {"title", "iPad companion"},
            {"sub", "Moves all study data between this Mac and the iPad"},
            {"place", "iCloud Drive or your Downloads folder"}};
#else
    return {{"nav", "Snapshot"},
            {"title", "Snapshot"},
            {"sub", "Moves all study data between this computer and another device"},
            {"place", "your Downloads folder"}};
#endif
}

}  // namespace

json settings_context(const SettingsPage& page) {
    const SettingsRequest& request = page.request;
    json walls = json::array();
    for (const auto& w : config::WALLPAPERS())
        walls.push_back({{"key", w.key},
                         {"name", w.name},
                         {"light", w.light},
                         {"dark", w.dark},
                         {"thumb_light", _thumb_of(w.light)},
                         {"thumb_dark", _thumb_of(w.dark)},
                         {"selected", page.wallpaper == w.key}});

    json lists = json::array();
    for (const auto& l : config::KNOWN_LISTS())
        lists.push_back({{"key", l.key}, {"label", l.label}, {"selected", page.form.at("target_list") == l.key}});

    // For a stored "0,2,4" the loop below ticks Mon, Wed and Fri. A posted value outside 0 to 6
    // matches no box and so disappears from the page shown again.
    const auto days = _split_commas(page.form.at("study_days"));
    json day_choices = json::array();
    for (int d = 0; d < 7; ++d)
        day_choices.push_back(
            {{"value", std::to_string(d)}, {"label", WEEKDAYS[d]}, {"checked", days.count(std::to_string(d)) > 0}});

    json logs = json::array();
    for (const auto& l : page.logs)
        logs.push_back({{"started_at", _opt(l.started_at)},
                        {"status", _opt(l.status)},
                        {"error", _opt(l.error)},
                        {"status_class", l.status_class},
                        {"summary_line", l.summary_line}});

    // Every field of the forms, so a template's name of a field always finds one.
    json errors = json::object(), warnings = json::object();
    // The nulls go in first and the real messages replace them below; the other way round would
    // wipe the messages. "light", "dark", "upload" and "confirm" belong to the wallpaper and erase
    // forms, so they are added by hand to the study fields.
    for (const char* key : STUDY_FIELDS) errors[key] = warnings[key] = nullptr;
    for (const char* key : {"light", "dark", "upload", "confirm"}) errors[key] = nullptr;
    for (const auto& [field, text] : request.errors) errors[field] = text;
    for (const auto& [field, text] : page.warnings) warnings[field] = text;

    const auto& source = page.source;
    // Reads with find, since the page is const here, and gives empty text for a setting that is
    // not stored.
    const auto setting = [&](const char* key) {
        auto it = page.settings.find(key);
        return it == page.settings.end() ? std::string() : it->second;
    };
    // Looks at the images and not the thumbnails; one filled slot is enough.
    const bool has_custom = page.custom_light.image || page.custom_dark.image;
    return {{"title", "Settings"},
            {"saved", request.saved},
            {"just_saved", request.saved == 1},
            {"logs", std::move(logs)},
            {"has_logs", !page.logs.empty()},
            {"source", _opt(source)},
            {"is_neetcode", source == "neetcode"},
            {"is_leetcode", source == "leetcode"},
            {"source_label", source ? json(*source == "neetcode" ? "NeetCode" : "LeetCode") : json(nullptr)},
            {"username", setting("neetcode_username")},
            {"lc_username", setting("leetcode_username")},
            {"last_ok", _opt(page.last_ok)},
            {"message", request.message},
            {"error", request.error},
            {"wallpapers", std::move(walls)},
            {"custom_wall", {{"light", _opt(page.custom_light.image)}, {"dark", _opt(page.custom_dark.image)}}},
            {"has_custom_wall", has_custom},
            {"custom_thumb", {{"light", _opt(page.custom_light.thumb)}, {"dark", _opt(page.custom_dark.thumb)}}},
            {"wall_custom", page.wallpaper == "custom"},
            {"wall_none", page.wallpaper == "none"},
            {"wallpaper_saved", request.wallpaper_saved},
            {"form", page.form},
            {"errors", std::move(errors)},
            {"warnings", std::move(warnings)},
            // Refused values in the folded sync options must not stay hidden.
            {"sync_options_open",
             request.errors.count("backfill_per_sync") > 0 || request.errors.count("github_repo_url") > 0},
            {"confirm", request.confirm},
            {"list_choices", std::move(lists)},
            {"day_choices", std::move(day_choices)},
            {"browser_visible", page.form.at("show_browser_during_sync") == "1"},
            {"sync_active", page.sync_active},
            {"scheduler", scheduler_section_context(page.scheduler)},
            {"companion", _companion_words()},
            {"page_script", "settings.js"}};
}

}  // namespace drillwise::web
