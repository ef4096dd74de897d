// The planning settings, parsed once into a typed record the way a user expects: a
// stored value that does not parse (a hand-edited database, an old form) counts as the
// setting's default, or as "no deadline", so a page never fails on a setting.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/clock.h"
#include "platform/sqlite.h"

namespace drillwise::scheduler {

// The settings mapping as get_all_settings returns it (every default key present).
using Settings = std::map<std::string, std::string>;

// What the planner, the pace and the workload projection read from the settings.
struct PlanSettings {
    std::string target_list;       // a list key (not checked against KNOWN_LISTS)
    std::optional<Date> deadline;  // nullopt: no deadline
    std::set<int> study_days;      // weekday numbers, 0 = Monday
    int64_t max_new_per_day = 0;
    int64_t max_reviews_per_day = 0;
    int64_t buffer_days = 0;
    int64_t onboarding_days = 0;
};

// Parses `settings` (a missing key reads as its default): the whole numbers as
// int_setting, the deadline as deadline_setting, the study days as study_days_set.
PlanSettings read_plan_settings(const Settings& settings);

// read_plan_settings of get_all_settings(conn). Raises DbError.
PlanSettings read_plan_settings(db::Connection& conn);

// The stored text of `key`: the mapping's value, else the key's default, else "".
std::string text_setting(const Settings& settings, const std::string& key);

// The integer value of `key` in `settings` (missing key: its default). A value that is
// not a whole number gives the key's default from DEFAULT_SETTINGS, or 0 for a key
// without one.
int64_t int_setting(const Settings& settings, const std::string& key);

// The `deadline` setting as a calendar date: "YYYY-MM-DD", blanks around it allowed.
// Empty, or anything that is not a valid calendar date, gives nullopt (no deadline).
std::optional<Date> deadline_setting(const Settings& settings);

// The weekday numbers (0 = Monday .. 6 = Sunday) of a `study_days` text: parts split at
// commas, blank parts skipped, each other part a whole number (blanks around it
// allowed). Any part that is not a whole number makes the whole setting Monday to
// Saturday, {0..5}; an empty text gives the empty set. Numbers outside 0..6 are kept and
// never match a weekday.
std::set<int> parse_study_days(std::string_view text);

// parse_study_days of the `study_days` setting (a missing key reads as its default).
std::set<int> study_days_set(const Settings& settings);

}  // namespace drillwise::scheduler
