/*
 * Runs one HTTP transfer per call on a fresh libcurl handle, with a threaded wrapper around it.
 * The blocking call sets the options and performs the transfer, during which the write callback
 * fills the answer's body; the result code then becomes a status or an error text. The threaded
 * form makes the same call on a detached thread and passes the answer on through the queue.
 */
#include "core/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace drillwise::shell::core {

namespace {

constexpr size_t MAX_BODY = 1 << 20;

// Concurrent first calls wait here until the global setup is done, so no handle is created before
// it.
void _init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl aborts the transfer when the returned count differs from what it offered, so bytes over
// the limit are dropped yet reported as taken. With room for 10 bytes and a chunk of 16, 10 are
// appended and 16 returned.
size_t _append_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    size_t n = size * count;
    if (body->size() < MAX_BODY) body->append(data, std::min(n, MAX_BODY - body->size()));
    return n;
}

}  // namespace

HttpAnswer httpSend(const HttpRequest& request) {
    _init_curl_once();
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (!curl) {
        answer.error = "could not create an HTTP request";
        return answer;
    }
    char error[CURL_ERROR_SIZE] = "";
    long idle_ms = static_cast<long>(request.idleTimeout.count());
    // libcurl takes this limit in whole seconds, so it is rounded up: 2000 ms gives 2 and 2001 ms
    // gives 3. The minimum of 1 matters because 0 would switch the check off.
    long idle_s = std::max(1L, (idle_ms + 999) / 1000);
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, idle_ms);
    // No byte for idle_s seconds ends the request: the "no progress" rule, also while
    // the server has accepted the connection but not yet answered.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, idle_s);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, _append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
        // curl would label the empty body as a form; the request carries no extra headers.
        headers = curl_slist_append(headers, "Content-Type:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    } else {
        answer.status = 0;
        // A transfer can fail after part of the body has arrived; a failed answer carries none of
        // it.
        answer.body.clear();
        answer.error = error[0] ? error : curl_easy_strerror(rc);
        answer.refused = rc == CURLE_COULDNT_CONNECT;
    }
    // The list must outlive the transfer, as libcurl does not copy it. For a GET it is null, which
    // the call accepts.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

void httpSendAsync(HttpRequest request, MainQueue queue, std::function<void(HttpAnswer)> done) {
    std::thread([request = std::move(request), queue = std::move(queue), done = std::move(done)]() mutable {
        HttpAnswer answer = httpSend(request);
        queue([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
    }).detach();
}

}  // namespace drillwise::shell::core
