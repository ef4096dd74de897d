#include "app/scheduler/list_membership.h"

#include <charconv>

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

// A JSON number as nlohmann reads it into a double, for text in the strict JSON grammar
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? starting at i; nullopt otherwise.
std::optional<double> _plain_number(std::string_view s, size_t& i) {
    auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    size_t k = i;
    if (k < s.size() && s[k] == '-') ++k;
    if (!digit(k)) return std::nullopt;
    if (s[k] == '0') {
        ++k;
    } else {
        while (digit(k)) ++k;
    }
    if (k < s.size() && s[k] == '.') {
        if (!digit(++k)) return std::nullopt;
        while (digit(k)) ++k;
    }
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        ++k;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (!digit(k)) return std::nullopt;
        while (digit(k)) ++k;
    }
    double v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + k, v);
    if (r.ec != std::errc() || r.ptr != s.data() + k) return std::nullopt;
    i = k;
    return v;
}

// The common case without a JSON parser: an object of plain ASCII keys (no escapes) and
// number values, as every sync writes it. The outer nullopt is for text that is anything
// else, for the full parser; the inner one when `key` is absent. A repeated key keeps
// its last value, as the full parser does.
std::optional<std::optional<double>> _plain_object_number(std::string_view s, std::string_view key) {
    size_t i = 0;
    _skip_ws(s, i);
    if (i >= s.size() || s[i++] != '{') return std::nullopt;
    _skip_ws(s, i);
    std::optional<double> found;
    if (i < s.size() && s[i] == '}') {
        ++i;
    } else {
        while (true) {
            if (i >= s.size() || s[i++] != '"') return std::nullopt;
            const size_t start = i;
            while (i < s.size() && s[i] != '"' && s[i] != '\\' && static_cast<unsigned char>(s[i]) >= 0x20 &&
                   static_cast<unsigned char>(s[i]) < 0x80)
                ++i;
            if (i >= s.size() || s[i] != '"') return std::nullopt;
            const bool match = s.substr(start, i - start) == key;
            ++i;
            _skip_ws(s, i);
            if (i >= s.size() || s[i++] != ':') return std::nullopt;
            _skip_ws(s, i);
            auto value = _plain_number(s, i);
            if (!value) return std::nullopt;
            if (match) found = value;
            _skip_ws(s, i);
            if (i < s.size() && s[i] == ',') {
                ++i;
                _skip_ws(s, i);
                continue;
            }
            if (i < s.size() && s[i] == '}') {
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
    if (auto plain = _plain_object_number(positions_json, list_key)) return *plain;
    auto positions = nlohmann::json::parse(positions_json, nullptr, false);
    if (!positions.is_object()) return std::nullopt;
    auto it = positions.find(list_key);
    if (it == positions.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace drillwise::scheduler
