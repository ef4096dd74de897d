/*
 * Copies the C environment array into a list of texts, then reads or edits that list by name.
 * Lookup and edit share one matching test, and edits work on the caller's copy, so the process's
 * real environment is never written.
 */
#include "core/environment.h"

extern char** environ;

namespace drillwise::shell::core {

namespace {

// The '=' straight after the name is required, so "PATH" does not match "PATHS=x". The size test
// must come first to keep the index in range.
bool _names(const std::string& entry, std::string_view name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

}  // namespace

Environment currentEnvironment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
}

std::optional<std::string> lookup(const Environment& env, std::string_view name) {
    for (const auto& entry : env)
        if (_names(entry, name)) return entry.substr(name.size() + 1);
    return std::nullopt;
}

Environment withVariable(Environment env, std::string_view name, std::string_view value) {
    std::string entry = std::string(name) + "=" + std::string(value);
    bool replaced = false;
    for (auto it = env.begin(); it != env.end();) {
        if (_names(*it, name)) {
            if (replaced) {
                it = env.erase(it);  // a duplicate would shadow or be shadowed by the new value
                continue;
            }
            *it = entry;
            replaced = true;
        }
        ++it;
    }
    if (!replaced) env.push_back(entry);
    return env;
}

}  // namespace drillwise::shell::core
