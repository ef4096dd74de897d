// Loading a practice site's pages with the failures to reach the site told in words: a
// refused connection, an unknown name, a time-out or a server error become
// SiteUnreachable ("NeetCode could not be reached: connection refused. Check your
// connection and try again."), never the browser's own codes.
#pragma once

#include <chrono>
#include <string>

#include "platform/browser/browser.h"

namespace drillwise::providers {

// A practice site that could not be reached. A BrowserError, so callers that show the
// browser layer's failures show this text.
struct SiteUnreachable : platform::browser::BrowserError {
    // "{site} could not be reached: {reason}. Check your connection and try again."
    SiteUnreachable(const std::string& site, const std::string& reason);
    std::string reason;  // plain words: "connection refused"
};

// Loads `url` on `page` as Page::goto_url does and returns the document's HTTP status (0
// when the browser does not tell). Raises SiteUnreachable, naming `site` ("NeetCode"),
// when the navigation failed, ran past `timeout` or was answered with a server error
// (HTTP 500 and above); other failures of the browser pass through.
int open_site_page(platform::browser::Page& page, const std::string& site, const std::string& url,
                   platform::browser::WaitUntil until, std::chrono::milliseconds timeout);

}  // namespace drillwise::providers
