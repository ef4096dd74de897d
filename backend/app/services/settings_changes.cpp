/*
 * Writes the study settings form and the wallpaper choice to the settings store. The form's values
 * and the rescheduling that a desired retention may bring share one write transaction, so a
 * failure in the replay also takes back the plain settings. The cloud hook is told only after that
 * transaction has ended. The wallpaper takes a separate path: its name is checked first, then
 * stored alone.
 */
#include "app/services/settings_changes.h"

#include <cmath>
#include <stdexcept>

#include "app/config.h"
#include "app/db.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/services/cloud_exchange.h"
#include "app/services/schedule_change.h"

namespace drillwise::services {

std::optional<int64_t> save_study_settings(db::Connection& conn, const StudySettings& s) {
    std::optional<int64_t> undo = db::in_write_transaction(conn, [&] {
        // Only what the form changed is written: a setting never chosen keeps no row, so
        // it stays the default here and never goes to the account over another
        // device's choice.
        auto put = [&](const char* key, const std::string& value) {
            if (db::get_setting(conn, key) != value) db::put_setting(conn, key, value);
        };
        put("target_list", s.target_list);
        put("deadline", s.deadline);
        put("study_days", s.study_days);
        put("max_new_per_day", std::to_string(s.max_new_per_day));
        put("max_reviews_per_day", std::to_string(s.max_reviews_per_day));
        put("buffer_days", std::to_string(s.buffer_days));
        put("onboarding_days", std::to_string(s.onboarding_days));
        put("show_browser_during_sync", s.show_browser_during_sync ? "1" : "0");
        put("backfill_per_sync", std::to_string(s.backfill_per_sync));
        put("github_repo_url", s.github_repo_url);
        // The explicit type matches the other return, as a lambda with a deduced return type
        // needs.
        if (!s.desired_retention) return std::optional<int64_t>();
        const double retention = scheduler::retention_from_setting(*s.desired_retention);
        // The stored FSRS parameters are passed back unchanged, so only the retention can alter
        // the schedule. The label is rounded to a whole percent: 0.856 reads "86%".
        return _reschedule_in_transaction(
            conn, {db::get_setting(conn, "fsrs_parameters"), *s.desired_retention},
            "Desired retention " + std::to_string(int(std::lround(retention * 100))) + "%");
    });
    // Runs even when no card was rescheduled, since other settings may have changed.
    cloud_exchange().local_change(conn);
    return undo;
}

bool is_wallpaper_choice(const std::string& choice) {
    if (choice == "none" || choice == "custom") return true;
    // Keys are compared exactly, case included.
    for (const auto& w : config::WALLPAPERS())
        if (w.key == choice) return true;
    return false;
}

void choose_wallpaper(db::Connection& conn, const std::string& choice) {
    if (!is_wallpaper_choice(choice)) throw std::invalid_argument("Unknown wallpaper");
    db::set_setting(conn, "wallpaper", choice);
}

}  // namespace drillwise::services
