// The settings page (/settings): the study settings form, the practice-site account and
// its recent syncs, the cloud account, the wallpaper choice and the local data. After a
// refused form it shows what was posted, with each refusal beside its field.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/web/scheduler_section.h"
#include "platform/sqlite.h"

namespace drillwise::web {

// The study form's fields as texts: the settings' own keys (study_days as its stored
// text, show_browser_during_sync "1" or "0").
inline constexpr const char* STUDY_FIELDS[] = {"target_list",       "deadline",            "study_days",
                                               "max_new_per_day",   "max_reviews_per_day", "buffer_days",
                                               "onboarding_days",   "backfill_per_sync",   "show_browser_during_sync",
                                               "github_repo_url",   "desired_retention"};

// What the page shows besides the stored data: the notices of the last action, and
// after a refused form what was posted, with each refusal beside its field.
struct SettingsRequest {
    int64_t saved = 0;  // 1 right after the study form was saved
    std::string message;
    std::string error;
    bool wallpaper_saved = false;
    // The study form's fields as the page shows them (STUDY_FIELDS); nullopt: the
    // stored settings.
    std::optional<std::map<std::string, std::string>> study_form;
    std::map<std::string, std::string> errors;  // field name -> message
    std::string confirm;                        // the erase form's typed word
    SchedulerNotices scheduler;                 // what the last scheduler action said
};

// One row of the practice-site sync log, newest first.
struct SyncLogLine {
    std::optional<std::string> started_at;
    std::optional<std::string> status;
    std::optional<std::string> error;
    std::string status_class;  // "status-ok" ...; "" for an unknown status
    std::string summary_line;  // "250 problems · 220 solved · 2 new"
};

// One slot ("light", "dark") of the user's own wallpaper.
struct CustomWallSlot {
    std::optional<std::string> image;  // the uploaded image's address
    std::optional<std::string> thumb;  // its thumbnail's (the image's without one)
};

struct SettingsPage {
    SettingsRequest request;
    std::map<std::string, std::string> settings;
    std::optional<std::string> source;   // the connected practice site
    std::optional<std::string> last_ok;  // when the last good sync finished
    std::vector<SyncLogLine> logs;       // the newest 10
    std::string wallpaper;               // the chosen key, "monterra" when unset
    CustomWallSlot custom_light, custom_dark;
    std::map<std::string, std::string> form;      // the study form's fields as shown
    std::map<std::string, std::string> warnings;  // field -> what a saved value leaves out
    bool sync_active = false;                     // a practice-site sync runs
    SchedulerSection scheduler;                   // Settings → Scheduler
};

// The page at `now` (for the study-day warnings). Reads only. Raises DbError on a
// database failure.
SettingsPage build_settings_page(db::Connection& conn, const SettingsRequest& request, const DateTime& now);

// The template context of settings.html.
nlohmann::json settings_context(const SettingsPage& page);

}  // namespace drillwise::web
