// Which addresses stay in the shell's one web view and which go to the user's default
// browser or the system. Pages of the local backend stay; the web goes outside; the
// shell never opens a second web view.
#pragma once

#include <optional>
#include <string_view>

namespace drillwise::shell::core {

// True for exactly "127.0.0.1" and "localhost" (compared as text).
bool isLoopbackHost(std::string_view host);

enum class NavigationPolicy {
    allow,           // the web view goes on with the navigation
    openExternally,  // hand the URL to the system's default handler and cancel the navigation
};

// An in-page navigation to `url` (nullopt: the request has no URL): allow a loopback
// host whatever the scheme and port; send "http" and "https" URLs of other hosts to the
// default browser; allow everything else (the web view deals with it). Text that is not
// a URL is allowed, as a request without one.
NavigationPolicy decideNavigation(std::optional<std::string_view> url);

enum class NewWindowPolicy {
    ignore,          // no URL: nothing happens
    loadInPlace,     // load the request in the one web view
    openExternally,  // hand the URL to the system's default handler
};

// A request for a new window (a link with a new-window target, a script opening a
// window): loopback hosts load in the one window; every other URL, of any scheme, goes
// to the system (so a mail link opens the mail program). No new web view is ever made.
NewWindowPolicy decideNewWindow(std::optional<std::string_view> url);

}  // namespace drillwise::shell::core
