/*
 * Turns a JSON tree into text in two layouts and holds the escaping and number rules both share.
 * The four public dumps functions differ only in the flags they pass to one recursive writer,
 * which appends to a single output string and sends strings through quote_ascii and reals through
 * format_real. quote_ascii decodes UTF-8 one code point at a time and emits plain ASCII. Nothing
 * is kept between calls. Since hashes are computed over the canonical text, a change to a
 * separator, an escape or a number layout here changes those hashes for unchanged data.
 */
#include "platform/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace drillwise::json_text {

namespace {

// Six characters and the terminator fit the buffer. The mask keeps the value to four hex digits,
// so code points above U+FFFF must be split by the caller first.
void _hex4(std::string& out, unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFF);
    out += buf;
}

// Decodes one UTF-8 sequence at s[i]; a malformed byte reads as U+FFFD.
char32_t _next_code_point(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A stray continuation byte, or a sequence cut off by the end of the text, uses up one byte
    // only. The index therefore moves on at each call, which is what ends the loop in quote_ascii.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The lead byte gives its low bits and each later byte adds six: C3 A9 starts as 3, then (3 <<
    // 6) | 0x29 = 0xE9.
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc >> 6) != 0x2) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

// Works for both JSON types, whose objects iterate in insertion order or in key order. Both flags
// pass down the recursion, so nested objects are laid out and sorted like the outermost one; the
// call depth equals the nesting depth of the data.
template <class J>
void _write(std::string& out, const J& v, bool spaced, bool sort_keys) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            out += "null";
            break;
        case nlohmann::json::value_t::boolean:
            out += v.template get<bool>() ? "true" : "false";
            break;
        case nlohmann::json::value_t::number_integer:
            out += std::to_string(v.template get<int64_t>());
            break;
        // Kept apart from signed integers so that values above INT64_MAX keep their magnitude.
        case nlohmann::json::value_t::number_unsigned:
            out += std::to_string(v.template get<uint64_t>());
            break;
        case nlohmann::json::value_t::number_float:
            out += format_real(v.template get<double>());
            break;
        case nlohmann::json::value_t::string:
            out += quote_ascii(v.template get_ref<const std::string&>());
            break;
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += spaced ? ", " : ",";
                first = false;
                _write(out, item, spaced, sort_keys);
            }
            out += ']';
            break;
        }
        case nlohmann::json::value_t::object: {
            // Pointers into the tree let the members be reordered without copying subtrees or
            // touching the caller's value.
            std::vector<std::pair<const std::string*, const J*>> items;
            for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(&it.key(), &it.value());
            // UTF-8 byte order is code point order, which is how keys sort.
            if (sort_keys)
                std::stable_sort(items.begin(), items.end(), [](auto& a, auto& b) { return *a.first < *b.first; });
            out += '{';
            bool first = true;
            for (auto& [key, value] : items) {
                if (!first) out += spaced ? ", " : ",";
                first = false;
                out += quote_ascii(*key);
                out += spaced ? ": " : ":";
                _write(out, *value, spaced, sort_keys);
            }
            out += '}';
            break;
        }
        default:  // binary and discarded values never occur in the system's data
            out += "null";
            break;
    }
}

}  // namespace

// Lets to_chars find the shortest digits in scientific form, then lays the same digits out again,
// so the layout step cannot lose precision.
std::string format_real(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // sci is "[-]d[.ddd]e±XX": split into sign, digits and decimal exponent.
    bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    size_t epos = sci.find('e');
    int exp10 = std::stoi(sci.substr(epos + 1));
    std::string digits;
    for (size_t i = 0; i < epos; ++i)
        if (sci[i] != '.') digits += sci[i];
    // For 123.45, sci is 1.2345e+02, digits is 12345 and decpt is 3, so the point goes after the
    // third digit.
    int decpt = exp10 + 1;  // the value is 0.<digits> x 10^decpt
    std::string out = negative ? "-" : "";
    // Plain notation covers 0.0001 (decpt -3) up to 16 digits before the point. 1e-05 has decpt -4
    // and 1e16 has decpt 17, so both take an exponent.
    if (decpt <= -4 || decpt > 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        char e[16];
        // At least two exponent digits are written, and three when needed: 1e-05, 1e+100.
        std::snprintf(e, sizeof e, "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
        out += e;
    } else if (decpt <= 0) {
        // 0.001 has digits 1 and decpt -2, so two zeros go between the point and the digit.
        out += "0." + std::string(static_cast<size_t>(-decpt), '0') + digits;
    } else if (static_cast<size_t>(decpt) >= digits.size()) {
        // 1500 has digits 15 and decpt 4: two zeros fill it up, and the .0 marks it as a real
        // rather than an integer.
        out += digits + std::string(static_cast<size_t>(decpt) - digits.size(), '0') + ".0";
    } else {
        out += digits.substr(0, static_cast<size_t>(decpt)) + "." + digits.substr(static_cast<size_t>(decpt));
    }
    return out;
}

std::string quote_ascii(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp = _next_code_point(s, i);
        // The continue in these cases goes on with the while loop, so the short escapes skip the
        // general handling below; other code points leave the switch through break.
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            default: break;
        }
        if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp >= 0x10000) {
            char32_t v = cp - 0x10000;
            _hex4(out, 0xD800 + (v >> 10));
            _hex4(out, 0xDC00 + (v & 0x3FF));
        } else {
            _hex4(out, cp);
        }
    }
    out += '"';
    return out;
}

std::string dumps_spaced(const ordered_json& value) {
    std::string out;
    _write(out, value, true, false);
    return out;
}

std::string dumps_spaced(const json& value) {
    std::string out;
    _write(out, value, true, false);
    return out;
}

// Sorting removes the insertion order, so an ordered_json and a json with the same members and
// values give the same text.
std::string dumps_canonical(const ordered_json& value) {
    std::string out;
    _write(out, value, false, true);
    return out;
}

std::string dumps_canonical(const json& value) {
    std::string out;
    _write(out, value, false, true);
    return out;
}

}  // namespace drillwise::json_text
