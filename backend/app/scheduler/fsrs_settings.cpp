/*
 * Turns two stored texts into the EngineSettings the scheduler uses, and writes the parameter text
 * back. Both read_engine_settings overloads only fetch the texts, from a map or a connection, and
 * pass them to the same two parsers, so the fallback rules live in one place. Neither parser
 * reports unreadable text; it returns the default instead.
 */
#include "app/scheduler/fsrs_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/db.h"
#include "app/unicode_text.h"
#include "platform/json_text.h"

namespace drillwise::scheduler {

fsrs::Parameters parameters_from_setting(std::string_view text) {
    // With exceptions off, malformed or empty text parses to a discarded value, which is no array
    // and so gives the defaults.
    const nlohmann::json array = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!array.is_array() || array.size() != fsrs::DEFAULT_PARAMETERS.size()) return fsrs::DEFAULT_PARAMETERS;
    fsrs::Parameters parameters{};
    for (size_t i = 0; i < parameters.size(); ++i) {
        // One bad element rejects the whole array, so stored and default weights are never mixed.
        if (!array[i].is_number()) return fsrs::DEFAULT_PARAMETERS;
        parameters[i] = array[i].get<double>();
        if (!std::isfinite(parameters[i])) return fsrs::DEFAULT_PARAMETERS;
    }
    return fsrs::clamp_to_bounds(parameters);
}

std::string parameters_setting_text(const fsrs::Parameters& parameters) {
    if (parameters == fsrs::DEFAULT_PARAMETERS) return "";
    std::string out = "[";
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i) out += ',';
        out += json_text::format_real(parameters[i]);
    }
    return out + "]";
}

double retention_from_setting(std::string_view text) {
    const std::string_view body = text::trim_ascii_blanks(text);
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // The end check refuses "0.9x" instead of reading 0.9; from_chars accepts "nan" and "inf", so
    // isfinite must turn them away.
    if (body.empty() || ec != std::errc() || end != body.data() + body.size() || !std::isfinite(value))
        return fsrs::DEFAULT_DESIRED_RETENTION;
    return std::clamp(value, MIN_DESIRED_RETENTION, MAX_DESIRED_RETENTION);
}

EngineSettings read_engine_settings(const Settings& settings) {
    auto text = [&](const char* key) {
        auto it = settings.find(key);
        return it != settings.end() ? std::string_view(it->second) : std::string_view();
    };
    return {parameters_from_setting(text("fsrs_parameters")), retention_from_setting(text("desired_retention"))};
}

EngineSettings read_engine_settings(db::Connection& conn) {
    return {parameters_from_setting(db::get_setting(conn, "fsrs_parameters")),
            retention_from_setting(db::get_setting(conn, "desired_retention"))};
}

}  // namespace drillwise::scheduler
