/*
 * Parses an address and tests its host, then, for in-page navigation, its scheme. The fallbacks
 * differ: text that does not parse goes ahead in the page, but is ignored as a new window.
 */
#include "core/navigation_policy.h"

#include "core/url.h"

namespace drillwise::shell::core {

bool isLoopbackHost(std::string_view host) { return host == "127.0.0.1" || host == "localhost"; }

NavigationPolicy decideNavigation(std::optional<std::string_view> text) {
    if (!text) return NavigationPolicy::allow;
    auto url = parseUrl(*text);
    if (!url) return NavigationPolicy::allow;
    if (!url->host.empty() && isLoopbackHost(url->host)) return NavigationPolicy::allow;
    if (url->scheme == "http" || url->scheme == "https") return NavigationPolicy::openExternally;
    return NavigationPolicy::allow;
}

NewWindowPolicy decideNewWindow(std::optional<std::string_view> text) {
    if (!text) return NewWindowPolicy::ignore;
    auto url = parseUrl(*text);
    if (!url) return NewWindowPolicy::ignore;
    if (isLoopbackHost(url->host)) return NewWindowPolicy::loadInPlace;
    return NewWindowPolicy::openExternally;
}

}  // namespace drillwise::shell::core
