// A small HTTP client over libcurl: one request, one answer, bounded in time and in the
// size of the body it will hold. Generic: callers bring the method, address, headers and
// body; nothing here knows any particular service.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace drillwise::platform {

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // http or https only; redirects (at most 5) stay on those schemes
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent when not empty (or when the method is not GET)
    std::chrono::milliseconds timeout{30'000};  // for the whole exchange
    size_t max_body_bytes = 16 * 1024 * 1024;   // a larger answer is an error, unless cut_body
    // Keep the first max_body_bytes of a larger answer and report it as cut
    // (HttpResponse::body_cut) instead of failing.
    bool cut_body = false;
    // Follow redirects (at most 5, http and https only). Off: a 3xx answer is returned
    // as it is, and no header (an Authorization above all) goes anywhere else.
    bool follow_redirects = true;
    // Asked while the exchange runs, about once a second when nothing moves (unset:
    // never); once it says so the exchange ends with an HttpError.
    std::function<bool()> stop;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    // Header names in lower case, in the order received (of the last answer when
    // redirected).
    std::vector<std::pair<std::string, std::string>> headers;
    bool body_cut = false;  // the answer was longer than max_body_bytes (cut_body only)
};

// The exchange did not complete: no connection, a time-out, a TLS failure, an answer
// larger than max_body_bytes, or a stop. what() says which and names the address; `reason` says
// which alone ("Couldn't connect to server", "Timeout was reached" ...).
struct HttpError : std::runtime_error {
    std::string reason;
    HttpError(const std::string& what, std::string why = "") : std::runtime_error(what), reason(std::move(why)) {
        if (reason.empty()) reason = what;
    }
};

// Performs the request and returns the answer whatever its status (callers judge it).
// Raises HttpError when no answer was received in time. Thread-safe.
HttpResponse http_request(const HttpRequest& request);

}  // namespace drillwise::platform
