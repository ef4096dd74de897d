#include "app/scheduler/list_membership.h"

#include <nlohmann/json.hpp>

namespace drillwise::scheduler {

namespace {

bool _is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void _skip_ws(std::string_view s, size_t& i) {
    while (i < s.size() && _is_ws(s[i])) ++i;
}

// The common case without a JSON parser: an array of plain strings (no escapes), as
// every sync writes it. nullopt when the text is anything else, for the full parser.
std::optional<bool> _plain_array_contains(std::string_view s, std::string_view key) {
    size_t i = 0;
    _skip_ws(s, i);
    if (i >= s.size() || s[i++] != '[') return std::nullopt;
    _skip_ws(s, i);
    bool found = false;
    if (i < s.size() && s[i] == ']') {
        ++i;
    } else {
        while (true) {
            if (i >= s.size() || s[i++] != '"') return std::nullopt;
            size_t start = i;
            while (i < s.size() && s[i] != '"' && s[i] != '\\') ++i;
            if (i >= s.size() || s[i] == '\\') return std::nullopt;
            found = found || s.substr(start, i - start) == key;
            ++i;
            _skip_ws(s, i);
            if (i < s.size() && s[i] == ',') {
                ++i;
                _skip_ws(s, i);
                continue;
            }
            if (i < s.size() && s[i] == ']') {
                ++i;
                break;
            }
            return std::nullopt;
        }
    }
    _skip_ws(s, i);
    if (i != s.size()) return std::nullopt;
    return found;
}

}  // namespace

bool list_contains(std::string_view lists_json, std::string_view list_key) {
    // Most rows of a catalogue are not in a given list; skip parsing those.
    if (lists_json.find(list_key) == std::string_view::npos) return false;
    if (auto plain = _plain_array_contains(lists_json, list_key)) return *plain;
    auto lists = nlohmann::json::parse(lists_json, nullptr, false);
    if (!lists.is_array()) return false;
    for (const auto& item : lists)
        if (item.is_string() && item.get_ref<const std::string&>() == list_key) return true;
    return false;
}

std::optional<double> list_position(std::string_view positions_json, std::string_view list_key) {
    if (positions_json.find(list_key) == std::string_view::npos) return std::nullopt;
    auto positions = nlohmann::json::parse(positions_json, nullptr, false);
    if (!positions.is_object()) return std::nullopt;
    auto it = positions.find(list_key);
    if (it == positions.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace drillwise::scheduler
