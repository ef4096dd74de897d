// Chromium's network error codes ("net::ERR_CONNECTION_REFUSED") said in plain words for
// people ("connection refused"), so that a page can tell the user why a site could not
// be reached without showing the browser's internal names.
#pragma once

#include <string>
#include <string_view>

namespace drillwise::platform::browser {

// The words for the first "ERR_…" code in `error_text` (the browser's text of a failed
// navigation or request): the usual causes (refused, name not resolved, timed out,
// offline, reset or closed connections, secure-connection and certificate failures) by
// name; any other code as "a network error" with the code in brackets; a text without a
// code as "the page could not be loaded". Never empty, no final full stop.
std::string net_error_words(std::string_view error_text);

}  // namespace drillwise::platform::browser
