/*
 * Answers an action with a redirect and prepares its address: form_encode makes a text fit for a
 * query value, with_query appends it to a path, and see_other sends it as the Location. safe_next
 * stands apart and falls back to "/" at its first failed test.
 */
#include "app/web/redirect.h"

#include <httplib.h>

namespace drillwise::web {

void see_other(httplib::Response& res, const std::string& location) {
    res.status = 303;
    res.set_header("Location", location);
}

std::string form_encode(std::string_view text) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Read as unsigned, so a byte of 0x80 or more gives an index of 8 to 15 below, not a negative
    // one: 0xE9 becomes %E9.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string with_query(const std::string& path, const std::string& key, std::string_view value) {
    return path + (path.find('?') == std::string::npos ? "?" : "&") + key + "=" + form_encode(value);
}

std::string safe_next(std::string_view next) {
    if (next.empty() || next[0] != '/') return "/";
    if (next.size() > 1 && (next[1] == '/' || next[1] == '\\')) return "/";
    for (unsigned char c : next)
        if (c < 0x20 || c == 0x7f) return "/";
    return std::string(next);
}

}  // namespace drillwise::web
