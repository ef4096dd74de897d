/*
 * Splits URL text into parts, joins them back, and builds new URLs from old ones. parseUrl and
 * resolveReference both read through _split, which checks the characters and cuts the text at its
 * marks; parseUrl then insists on a scheme, while resolveReference fills what is missing from the
 * base. Text stays percent-encoded throughout, and encoding happens just where query names and
 * values are added. The functions share no state and return new values. Unreadable text gives
 * nullopt.
 */
#include "core/url.h"

namespace drillwise::shell::core {

namespace {

// ASCII only, whatever the process locale says (GTK sets the user's locale).
bool _is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool _is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool _is_alnum(unsigned char c) { return _is_alpha(c) || _is_digit(c); }

// The characters a URL may hold as they stand. "%" passes because encoded text is kept undecoded;
// blanks, control characters and bytes above 127 fail, so non-ASCII text must be encoded
// beforehand.
bool _is_url_char(unsigned char c) {
    if (_is_alnum(c)) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=': case '%':
            return true;
        default:
            return false;
    }
}

bool _valid_scheme(std::string_view s) {
    if (s.empty() || !_is_alpha(static_cast<unsigned char>(s[0]))) return false;
    for (unsigned char c : s)
        if (!_is_alnum(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// The parts of a reference (absolute or relative) before resolution.
struct _Parts {
    // Absent for a relative reference, which is how parseUrl and resolveReference tell the two
    // kinds apart.
    std::optional<std::string> scheme;
    bool hasAuthority = false;
    std::string userinfo, host, port, path;
    std::optional<std::string> query, fragment;
};

std::optional<_Parts> _split(std::string_view text) {
    for (unsigned char c : text)
        if (!_is_url_char(c)) return std::nullopt;
    _Parts p;
    // The cuts go from the back: a fragment may hold "?", and a query may hold ":" and "/", so
    // both must be gone before the scheme and path are looked for.
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        p.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (auto q = text.find('?'); q != std::string_view::npos) {
        p.query = std::string(text.substr(q + 1));
        text = text.substr(0, q);
    }
    // A colon before any "/" ends the scheme.
    auto colon = text.find(':');
    auto slash = text.find('/');
    // "a:b" has the scheme "a", but in "./a:b" the slash comes first and the whole text is a path.
    // A colon in the first segment with no valid scheme before it makes the text unreadable.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        auto scheme = text.substr(0, colon);
        if (!_valid_scheme(scheme)) return std::nullopt;
        p.scheme = std::string(scheme);
        text = text.substr(colon + 1);
    }
    if (text.substr(0, 2) == "//") {
        p.hasAuthority = true;
        text = text.substr(2);
        auto end = text.find('/');
        std::string_view authority = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
        // The last "@" separates the user part, so an earlier one stays inside it and the host
        // begins after the final mark.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            p.userinfo = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        // A bracketed host holds colons of its own, so the port is sought after the "]".
        // "[::1]:80" gives host "[::1]", brackets kept, and port "80".
        if (!authority.empty() && authority[0] == '[') {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            std::string_view rest = authority.substr(close + 1);
            if (!rest.empty()) {
                if (rest[0] != ':') return std::nullopt;
                port = rest.substr(1);
            }
        } else if (auto pc = authority.rfind(':'); pc != std::string_view::npos) {
            host = authority.substr(0, pc);
            port = authority.substr(pc + 1);
        }
        for (unsigned char c : port)
            if (!_is_digit(c)) return std::nullopt;
        p.host = std::string(host);
        p.port = std::string(port);
    }
    p.path = std::string(text);
    return p;
}

// Moves the path from `in` to `out` one segment at a time, each with its leading slash, so that
// ".." can drop the last one from `out`. For "/a/b/../c", `out` grows to "/a/b", shrinks to "/a"
// and ends as "/a/c". A ".." with nothing left to drop is swallowed, so the path cannot climb
// above its root.
std::string _remove_dot_segments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../") {
            in.remove_prefix(3);
        } else if (in.substr(0, 2) == "./") {
            in.remove_prefix(2);
        } else if (in.substr(0, 3) == "/./") {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            if (auto last = out.rfind('/'); last != std::string::npos) out.erase(last);
            else out.clear();
            if (in.empty()) in = "/";
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            size_t start = in[0] == '/' ? 1 : 0;
            size_t next = in.find('/', start);
            out.append(in.substr(0, next));
            in = next == std::string_view::npos ? std::string_view() : in.substr(next);
        }
    }
    return out;
}

}  // namespace

std::string Url::toString() const {
    std::string out = scheme + ":";
    if (hasAuthority) {
        out += "//";
        if (!userinfo.empty()) out += userinfo + "@";
        out += host;
        if (!port.empty()) out += ":" + port;
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<Url> parseUrl(std::string_view text) {
    auto p = _split(text);
    if (!p || !p->scheme) return std::nullopt;
    return Url{*p->scheme, p->hasAuthority, p->userinfo, p->host, p->port, p->path, p->query, p->fragment};
}

std::optional<Url> resolveReference(const Url& base, std::string_view reference) {
    auto r = _split(reference);
    if (!r) return std::nullopt;
    Url t;
    if (r->scheme) {
        t = Url{*r->scheme, r->hasAuthority, r->userinfo, r->host, r->port, _remove_dot_segments(r->path), r->query, {}};
    } else if (r->hasAuthority) {
        t = Url{base.scheme, true, r->userinfo, r->host, r->port, _remove_dot_segments(r->path), r->query, {}};
    } else {
        t = base;
        // An empty path keeps the base's path, and its query too unless the reference brings one:
        // "?p=2" changes just the query, "#x" just the fragment.
        if (r->path.empty()) {
            if (r->query) t.query = r->query;
        } else {
            if (r->path[0] == '/') {
                t.path = _remove_dot_segments(r->path);
            } else {
                std::string merged;
                // Without this slash the host and the merged path would run together in the text.
                if (base.hasAuthority && base.path.empty()) merged = "/" + r->path;
                else merged = base.path.substr(0, base.path.rfind('/') + 1) + r->path;
                t.path = _remove_dot_segments(merged);
            }
            t.query = r->query;
        }
    }
    // The base's fragment is never inherited, not even by an empty reference.
    t.fragment = r->fragment;
    return t;
}

Url appendPathComponent(Url base, std::string_view component) {
    if (base.path.empty() || base.path.back() != '/') base.path += '/';
    // The component goes in unencoded, so the caller must pass text already fit for a path.
    base.path += component;
    return base;
}

std::string percentEncodeQueryValue(std::string_view text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, so a UTF-8 character becomes several groups: the bytes C3 A9 give
    // "%C3%A9". "&", "=" and "+" are encoded too, which keeps a value from being read as a further
    // pair.
    for (unsigned char c : text) {
        if (_is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

Url withQueryItems(Url url, const std::vector<std::pair<std::string, std::string>>& items) {
    std::string q;
    for (const auto& [name, value] : items) {
        // An empty `q` means no pair has been written, since even an empty name and value add "=".
        if (!q.empty()) q += '&';
        q += percentEncodeQueryValue(name) + "=" + percentEncodeQueryValue(value);
    }
    // The query is set even for an empty list, and toString then writes a bare "?".
    url.query = q;
    return url;
}

}  // namespace drillwise::shell::core
