/*
 * Applies Unicode and ASCII text rules to UTF-8 strings by walking them one code point at a time.
 * Decoding, encoding, categories and simple case mapping come from utf8proc, while white space and
 * the special lower-case rules are spelled out here. The walkers share decode_one through
 * for_each_code_point, which advances by the length it returns. Malformed input thus costs one
 * byte per step and cannot stall a loop.
 */
#include "app/unicode_text.h"

#include <utf8proc.h>

#include <vector>

namespace drillwise::text {

namespace {

void _append(std::string& out, char32_t cp) {
    // Four bytes is the longest UTF-8 form of a code point.
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

bool _is_letter(char32_t cp) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
            return true;
        default:
            return false;
    }
}

}  // namespace

// `i` must be below text.size(). A genuine U+FFFD in the text returns length 3, so the length
// tells it apart from a bad byte, which returns 1.
size_t decode_one(std::string_view text, size_t i, char32_t& cp) {
    utf8proc_int32_t value = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &value);
    if (n <= 0) {
        cp = 0xFFFD;
        return 1;
    }
    cp = static_cast<char32_t>(value);
    return static_cast<size_t>(n);
}

bool is_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

bool is_letter_or_digit(char32_t cp) {
    if (_is_letter(cp)) return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

size_t length(std::string_view text) {
    size_t n = 0;
    for_each_code_point(text, [&](char32_t, size_t, size_t) { ++n; });
    return n;
}

// Calls utf8proc directly because a decoding error has to end the check, where decode_one would
// replace it and go on.
bool is_valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        utf8proc_int32_t value = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                  static_cast<utf8proc_ssize_t>(text.size() - i), &value);
        if (n <= 0) return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

std::string trim(std::string_view text) {
    // `begin` at text.size() means no visible character has been seen yet. For two spaces, "a b"
    // and one space, begin becomes 2 and end 5; for blank text begin stays at or above end and the
    // result is empty.
    size_t begin = text.size(), end = 0;
    for_each_code_point(text, [&](char32_t cp, size_t at, size_t len) {
        if (is_space(cp)) return;
        if (begin == text.size()) begin = at;
        end = at + len;
    });
    if (begin >= end) return "";
    return std::string(text.substr(begin, end - begin));
}

std::string lower(std::string_view text) {
    struct Cp {
        char32_t cp;
        size_t at;
        size_t len;
        bool bad;
    };
    // Collected first because the sigma rule looks at both neighbours: in "ΟΔΟΣ" the last letter
    // has a letter before it and none after, so it becomes ς, while a lone "Σ" becomes σ.
    std::vector<Cp> cps;
    for_each_code_point(text, [&](char32_t cp, size_t at, size_t len) {
        // A real U+FFFD has length 3 and is lowered like other characters; just an undecodable
        // byte is marked.
        bool bad = cp == 0xFFFD && len == 1 && static_cast<unsigned char>(text[at]) >= 0x80;
        cps.push_back({cp, at, len, bad});
    });
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < cps.size(); ++k) {
        const Cp& c = cps[k];
        if (c.bad) {
            // Copies the source byte, since encoding `cp` would write the three bytes of U+FFFD
            // instead.
            out.append(text.substr(c.at, c.len));
        } else if (c.cp == 0x130) {
            // Capital I with dot above lowers to i followed by the combining dot.
            out += 'i';
            _append(out, 0x307);
        } else if (c.cp == 0x3A3 && k > 0 && _is_letter(cps[k - 1].cp) &&
                   (k + 1 == cps.size() || !_is_letter(cps[k + 1].cp))) {
            _append(out, 0x3C2);  // final sigma
        } else {
            _append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c.cp))));
        }
    }
    return out;
}

// Cuts between code points, never inside one: "aéb" with n = 2 keeps 3 bytes. An `n` beyond the
// length returns the whole text.
std::string prefix(std::string_view text, size_t n) {
    size_t count = 0, end = 0;
    for_each_code_point(text, [&](char32_t, size_t at, size_t len) {
        if (count < n) {
            end = at + len;
            ++count;
        }
    });
    return std::string(text.substr(0, end));
}

// The result points into the caller's storage and must not outlive it.
std::string_view trim_ascii_blanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Bytes of multi-byte UTF-8 characters are 0x80 or above, so they fall outside A-Z and pass
// through unchanged.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace drillwise::text
