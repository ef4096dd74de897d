// The shell's HTTP client: it talks to the backend over HTTP only (health probe, account
// poll). A blocking request for worker threads and an asynchronous form that answers on
// the interface thread. Built on libcurl; proxies are never used for loopback hosts.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/main_queue.h"

namespace drillwise::shell::core {

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"; a POST sends an empty body, no extra headers
    std::string url;
    // How long the request may go without any progress (connecting, sending, receiving)
    // before it ends as timed out.
    std::chrono::milliseconds idleTimeout{2000};
};

// What came back. `status` is the HTTP status code, or 0 when no response arrived
// (refused, timed out, unreadable); `error` then says why.
struct HttpAnswer {
    long status = 0;
    std::string body;  // at most 1 MiB is kept
    std::string error;
    bool refused = false;  // status 0 because nothing listens at the address
};

// Sends `request` and waits for the whole answer. Never throws; every failure is an
// answer with status 0. Safe on any thread; each call uses its own connection.
HttpAnswer httpSend(const HttpRequest& request);

// Sends `request` on a new background thread and hands the answer to `done` through
// `queue`. `done` runs on the interface thread exactly once.
void httpSendAsync(HttpRequest request, MainQueue queue, std::function<void(HttpAnswer)> done);

}  // namespace drillwise::shell::core
