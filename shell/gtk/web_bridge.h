// The seam between the page and the native side: the web view's configuration (its own
// data folders, the header and page-state scripts and their message handlers, the
// user-agent name), the navigation and new-window policies, and the drag strip over the
// page header.
#pragma once

#include <webkit2/webkit2.h>

#include "core/locations.h"

namespace drillwise::shell::gtk {

class AppDelegate;

// Creates the one web view, wired to `delegate` (which must outlive it). Its cookies,
// local storage and caches live in the locations' web-view folders, apart from the
// backend's data directory.
WebKitWebView* createWebView(AppDelegate* delegate, const core::DesktopLocations& locations);

// Hands `uri` to the system's default handler (the default browser for web pages).
// A failure is logged, not shown.
void openExternally(const char* uri);

}  // namespace drillwise::shell::gtk
