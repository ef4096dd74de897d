// Changes to the user's settings: the study settings form and the wallpaper choice.
// Each writes in one transaction and commits; the study settings also go to the cloud
// hook, since most of them travel between devices. Raises DbError on a database failure,
// with nothing written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sqlite.h"

namespace drillwise::services {

// The study settings form, already parsed (the whole numbers checked by the caller).
struct StudySettings {
    std::string target_list;
    std::string deadline;    // as posted
    std::string study_days;  // the checked weekday numbers joined with ","
    int64_t max_new_per_day = 4;
    int64_t max_reviews_per_day = 8;
    int64_t buffer_days = 14;
    int64_t onboarding_days = 14;
    bool show_browser_during_sync = false;
    int64_t backfill_per_sync = 12;
    std::string github_repo_url;  // surrounding blanks removed
    // The desired retention, checked by the caller (0.70 to 0.97) and written as its
    // setting text; nullopt keeps the stored one.
    std::optional<std::string> desired_retention;
};

// Stores the settings in one transaction, commits, and queues the cloud upload. A new
// desired retention reschedules every card in the same transaction
// (schedule_change.h); returns that change's undo record, nullopt when no card moved.
std::optional<int64_t> save_study_settings(db::Connection& conn, const StudySettings& settings);

// True for "none", "custom" and the keys of WALLPAPERS.
bool is_wallpaper_choice(const std::string& choice);

// Stores the `wallpaper` setting and commits. Raises std::invalid_argument, changing
// nothing, unless is_wallpaper_choice(choice). The cloud account learns of it at its
// next staging run.
void choose_wallpaper(db::Connection& conn, const std::string& choice);

}  // namespace drillwise::services
