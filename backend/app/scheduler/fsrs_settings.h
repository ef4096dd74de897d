// The engine settings a user's cards are scheduled with, read from the settings
// `fsrs_parameters` (a JSON array of the 21 FSRS parameters in use; empty for the
// defaults) and `desired_retention` (a decimal number, 0.70 to 0.97; empty for 0.90).
// As with the planning settings, a stored value that does not read (a hand-edited
// database, a setting from a newer version) counts as the default, so no review fails on
// a setting; a value out of range is moved to the nearest allowed one.
#pragma once

#include <string>
#include <string_view>

#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/plan_settings.h"
#include "platform/sqlite.h"

namespace drillwise::scheduler {

// The parameters of a `fsrs_parameters` text: a JSON array of exactly 21 finite numbers,
// each moved into its fsrs::PARAMETER_BOUNDS. Empty text (blanks only), "[]" and any
// other text give fsrs::DEFAULT_PARAMETERS.
fsrs::Parameters parameters_from_setting(std::string_view text);

// The text `fsrs_parameters` stores for `parameters`: "" for the defaults, else a compact
// JSON array of the 21 numbers in shortest round-trip form ("[0.212,1.2931,...]").
std::string parameters_setting_text(const fsrs::Parameters& parameters);

// The desired retention of a `desired_retention` text: a decimal number (blanks around
// it allowed) clamped to [MIN_DESIRED_RETENTION, MAX_DESIRED_RETENTION]; empty or
// unreadable text gives fsrs::DEFAULT_DESIRED_RETENTION.
double retention_from_setting(std::string_view text);

// Both settings of `settings` (missing keys read as empty).
EngineSettings read_engine_settings(const Settings& settings);

// Both settings as stored on `conn`. Raises DbError.
EngineSettings read_engine_settings(db::Connection& conn);

}  // namespace drillwise::scheduler
