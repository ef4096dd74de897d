// The planning settings read the way a user expects: a stored value that does not parse
// (a hand-edited database, an old form) counts as the setting's default, or as "no
// deadline", so a page never fails on a setting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/clock.h"
#include "app/scheduler/localtime.h"

namespace drillwise::scheduler {

// The stored text of `key`: the mapping's value, else the key's default, else "".
std::string text_setting(const Settings& settings, const std::string& key);

// The integer value of `key` in `settings` (missing key: its default). A value that is
// not a whole number gives the key's default from DEFAULT_SETTINGS, or 0 for a key
// without one.
int64_t int_setting(const Settings& settings, const std::string& key);

// The `deadline` setting as a calendar date: "YYYY-MM-DD", blanks around it allowed.
// Empty, or anything that is not a valid calendar date, gives nullopt (no deadline).
std::optional<Date> deadline_setting(const Settings& settings);

}  // namespace drillwise::scheduler
