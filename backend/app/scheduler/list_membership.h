// Which problem lists a problem belongs to and where it stands in each: the `lists` and
// `list_positions` JSON texts of a `problems` row, read leniently (text that is not the
// expected JSON counts as "in no list" / "no position").
#pragma once

#include <optional>
#include <string_view>

namespace drillwise::scheduler {

// True when `lists_json` is a JSON array holding the string `list_key`.
bool list_contains(std::string_view lists_json, std::string_view list_key);

// The number stored under `list_key` in the JSON object `positions_json`, or nullopt
// when there is none (or the text is not a JSON object).
std::optional<double> list_position(std::string_view positions_json, std::string_view list_key);

}  // namespace drillwise::scheduler
