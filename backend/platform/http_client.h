// A small HTTP client over libcurl: one request, one answer, bounded in time and in the
// size of the body it will hold. Generic: callers bring the method, address, headers and
// body; nothing here knows any particular service.
#pragma once

#include <chrono>
#include <cstddef>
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
    size_t max_body_bytes = 16 * 1024 * 1024;   // a larger answer is an error
};

struct HttpResponse {
    long status = 0;
    std::string body;
    // Header names in lower case, in the order received (of the last answer when
    // redirected).
    std::vector<std::pair<std::string, std::string>> headers;
};

// The exchange did not complete: no connection, a time-out, a TLS failure, or an answer
// larger than max_body_bytes. The message says which.
struct HttpError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Performs the request and returns the answer whatever its status (callers judge it).
// Raises HttpError when no answer was received in time. Thread-safe.
HttpResponse http_request(const HttpRequest& request);

}  // namespace drillwise::platform
