#include "app/scheduler/plan_settings.h"

#include "app/config.h"
#include "app/numbers.h"

namespace drillwise::scheduler {

namespace {

std::string _default_of(const std::string& key) {
    for (const auto& [k, v] : config::DEFAULT_SETTINGS())
        if (k == key) return v;
    return "";
}

bool _is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string text_setting(const Settings& settings, const std::string& key) {
    auto it = settings.find(key);
    return it != settings.end() ? it->second : _default_of(key);
}

int64_t int_setting(const Settings& settings, const std::string& key) {
    if (auto v = parse_int(text_setting(settings, key))) return *v;
    return parse_int(_default_of(key)).value_or(0);
}

std::optional<Date> deadline_setting(const Settings& settings) {
    std::string text = text_setting(settings, "deadline");
    size_t b = 0, e = text.size();
    while (b < e && _is_blank(text[b])) ++b;
    while (e > b && _is_blank(text[e - 1])) --e;
    std::string_view body(text.data() + b, e - b);
    // Only a bare calendar date is a deadline; parse_iso would also take a date-time.
    if (body.size() != 10) return std::nullopt;
    auto dt = parse_iso(body);
    if (!dt) return std::nullopt;
    return dt->date();
}

}  // namespace drillwise::scheduler
