// The process environment as the shell passes it around: a list of "NAME=value" texts,
// taken once at start, so that the supervisor's decisions can be tested with any
// environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drillwise::shell::core {

using Environment = std::vector<std::string>;

// A copy of the running process's environment.
Environment currentEnvironment();

// The value of `name` (the first entry that has it), or nullopt when it is not set.
std::optional<std::string> lookup(const Environment& env, std::string_view name);

// `env` with `name` set to `value`: an existing entry is replaced in place, else the
// entry is added at the end.
Environment withVariable(Environment env, std::string_view name, std::string_view value);

}  // namespace drillwise::shell::core
