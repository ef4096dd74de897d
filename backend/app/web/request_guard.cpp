/*
 * Judges a request by its headers alone: host_allowed accepts the loopback names, and
 * origin_allowed compares the page a request came from with the host it was sent to. The two
 * checks don't call each other and keep no state.
 */
#include "app/web/request_guard.h"

#include "app/unicode_text.h"

namespace drillwise::web {

namespace {

// "host[:port]" -> host, lower case; an IPv6 literal keeps its brackets.
std::string _host_part(std::string_view hostport) {
    // The colons inside the brackets are not port separators: "[::1]:8000" gives "[::1]".
    if (!hostport.empty() && hostport.front() == '[') {
        auto close = hostport.find(']');
        return text::ascii_lower(hostport.substr(0, close == std::string_view::npos ? hostport.size() : close + 1));
    }
    auto colon = hostport.find(':');
    return text::ascii_lower(hostport.substr(0, colon));
}

// True without a port or with one of one to five digits: "localhost:8000" passes, "localhost:" and
// "localhost:80a" don't.
bool _port_ok(std::string_view hostport) {
    auto colon = hostport.rfind(':');
    if (colon == std::string_view::npos || (hostport.front() == '[' && hostport.back() == ']')) return true;
    auto port = hostport.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The origin ("scheme://host[:port]") of a URL, lower case.
std::string _origin_of(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return text::ascii_lower(url);
    auto rest = url.substr(scheme_end + 3);
    auto path = rest.find_first_of("/?#");
    return text::ascii_lower(url.substr(0, scheme_end + 3 + (path == std::string_view::npos ? rest.size() : path)));
}

}  // namespace

bool host_allowed(std::string_view host) {
    if (host.empty() || !_port_ok(host)) return false;
    std::string h = _host_part(host);
    return h == "127.0.0.1" || h == "localhost";
}

bool origin_allowed(std::string_view method, const std::optional<std::string>& origin,
                    const std::optional<std::string>& referer, std::string_view host) {
    if (method == "GET" || method == "HEAD" || method == "OPTIONS") return true;
    // Referer counts just when there is no Origin.
    const std::optional<std::string>& source = origin ? origin : referer;
    if (!source) return true;
    // The port is part of the comparison, and an Origin of "null" matches no host.
    return _origin_of(*source) == "http://" + text::ascii_lower(host);
}

}  // namespace drillwise::web
