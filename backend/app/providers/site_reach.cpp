/*
 * Turns failed navigations, time-outs and server errors into one exception type whose reason reads
 * as part of a sentence.
 */
#include "app/providers/site_reach.h"

namespace drillwise::providers {

SiteUnreachable::SiteUnreachable(const std::string& site, const std::string& reason_words)
    : BrowserError(site + " could not be reached: " + reason_words + ". Check your connection and try again."),
      reason(reason_words) {}

int open_site_page(platform::browser::Page& page, const std::string& site, const std::string& url,
                   platform::browser::WaitUntil until, std::chrono::milliseconds timeout) {
    int status;
    try {
        status = page.goto_url(url, until, timeout);
    } catch (const platform::browser::NavigationFailed& e) {
        throw SiteUnreachable(site, e.reason);
    } catch (const platform::browser::BrowserTimeout&) {
        // Whole seconds only: 1500 ms is told as 1.
        throw SiteUnreachable(site, "it did not answer within " + std::to_string(timeout.count() / 1000) + " seconds");
    }
    // Lower statuses, such as 404 or the 0 for an untold status, are returned for the caller to
    // judge.
    if (status >= 500) throw SiteUnreachable(site, "it answered with a server error, HTTP " + std::to_string(status));
    return status;
}

}  // namespace drillwise::providers
