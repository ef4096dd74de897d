// The local server is reachable by any web page the user visits, so every request is
// checked before routing: its Host must name this machine's loopback (which defeats DNS
// rebinding), and a state-changing request must not come from another site's page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drillwise::web {

// True when `host` (a Host header value, with or without a port) names 127.0.0.1 or
// localhost. A missing or empty Host is refused.
bool host_allowed(std::string_view host);

// True when the request may go on. Reads (GET, HEAD, OPTIONS) always pass. For other
// methods the Origin header, or without one the Referer, must name this server's own
// origin ("http://" + host); a request with neither header passes (scripts and the
// tablet shell send none). An Origin of "null" is another origin.
bool origin_allowed(std::string_view method, const std::optional<std::string>& origin,
                    const std::optional<std::string>& referer, std::string_view host);

}  // namespace drillwise::web
