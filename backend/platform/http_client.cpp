/*
 * Runs one blocking HTTP exchange per call through libcurl, which is loaded at run time on the
 * first request. http_request sets up a fresh handle, and curl calls back during easy_perform:
 * _on_header and _on_body fill a _Sink local to the call, and _on_progress asks the request's stop
 * function whether to end. Afterwards the sink is examined before curl's own result, because
 * reaching the size limit also looks like a curl failure.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/shared_library.h"

namespace drillwise::platform {

namespace {

struct _Sink {
    std::string body;
    size_t limit = 0;
    bool cut = false;  // keep the first `limit` bytes of a longer body
    bool too_large = false;
    std::vector<std::pair<std::string, std::string>> headers;
};

size_t _on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<_Sink*>(user);
    const size_t n = size * count;
    // A body of exactly the limit passes. With a limit of 10 and 8 bytes held, a chunk of 5 goes
    // over: when cut is set, its first 2 bytes are kept, making 10. The stored body never exceeds
    // the limit, so the subtraction cannot wrap.
    if (sink->body.size() + n > sink->limit) {
        sink->too_large = true;
        if (sink->cut) sink->body.append(data, sink->limit - sink->body.size());
        return 0;  // makes curl stop with a write error
    }
    sink->body.append(data, n);
    return n;
}

size_t _on_header(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<_Sink*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        sink->headers.clear();  // a new answer after a redirect
        return n;
    }
    auto colon = line.find(':');
    // The blank line that ends the headers has no colon and is dropped here.
    if (colon == std::string::npos) return n;
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    auto b = value.find_first_not_of(" \t");
    auto e = value.find_last_not_of(" \t\r\n");
    // A line "Content-Type: text/html" is stored as content-type with text/html; a value of blanks
    // alone becomes empty text. Repeated headers stay separate entries in the order received.
    value = b == std::string::npos ? "" : value.substr(b, e - b + 1);
    sink->headers.emplace_back(std::move(name), std::move(value));
    return n;
}

// curl's progress call: a non-zero answer ends the exchange.
int _on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::function<bool()>*>(user);
    // The pointer is the address of request.stop, registered just when it holds a function;
    // calling an empty std::function would throw through curl's C code.
    return (*stop)() ? 1 : 0;
}

// The libcurl calls this module makes, loaded at the first request (shared_library.h).
struct _Curl {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// Loaded and initialised once; raises HttpError when libcurl is not installed (and tries
// again at the next request).
const _Curl& _curl() {
    // When the initialiser throws, C++ leaves the static uninitialised, so the next call runs it
    // again; after a success, threads share the finished table.
    static const _Curl api = [] {
        try {
            void* lib = open_shared_library({"libcurl.so.4", "libcurl.4.dylib", "libcurl.dylib"});
            _Curl c{};
            bind_shared_function(lib, c.global_init, "curl_global_init");
            bind_shared_function(lib, c.easy_init, "curl_easy_init");
            bind_shared_function(lib, c.easy_cleanup, "curl_easy_cleanup");
            bind_shared_function(lib, c.easy_setopt, "curl_easy_setopt");
            bind_shared_function(lib, c.easy_perform, "curl_easy_perform");
            bind_shared_function(lib, c.easy_getinfo, "curl_easy_getinfo");
            bind_shared_function(lib, c.easy_strerror, "curl_easy_strerror");
            bind_shared_function(lib, c.slist_append, "curl_slist_append");
            bind_shared_function(lib, c.slist_free_all, "curl_slist_free_all");
            // Being inside the static initialiser, this runs before a handle is made, while other
            // threads making their first request wait.
            c.global_init(CURL_GLOBAL_DEFAULT);
            return c;
        } catch (const SharedLibraryError& e) {
            throw HttpError(std::string("cannot make HTTP requests without libcurl (") + e.what() + ")");
        }
    }();
    return api;
}

}  // namespace

HttpResponse http_request(const HttpRequest& request) {
    const _Curl& api = _curl();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(api.easy_init(), api.easy_cleanup);
    if (!curl) throw HttpError("cannot start an HTTP request");
    CURL* h = curl.get();
    _Sink sink;
    sink.limit = request.max_body_bytes;
    sink.cut = request.cut_body;
    curl_slist* header_list = nullptr;
    for (const auto& [name, value] : request.headers)
        header_list = api.slist_append(header_list, (name + ": " + value).c_str());
    // A body goes out at once: without this curl waits up to a second for a
    // "100 Continue" before sending one over 1 KiB.
    header_list = api.slist_append(header_list, "Expect:");
    // curl does not copy the list, so it has to live until easy_perform returns; this owner also
    // frees it when an error is thrown.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(header_list, api.slist_free_all);

    api.easy_setopt(h, CURLOPT_URL, request.url.c_str());
    api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM: safe on any thread
    api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    api.easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // A method other than GET is given its body even when that is empty, with length 0. curl keeps
    // the pointer without copying, so request.body must stay unchanged during the exchange.
    if (!request.body.empty() || request.method != "GET") {
        api.easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    if (headers) api.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    api.easy_setopt(h, CURLOPT_WRITEFUNCTION, _on_body);
    api.easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    api.easy_setopt(h, CURLOPT_HEADERFUNCTION, _on_header);
    api.easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    if (request.stop) {
        api.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, _on_progress);
        api.easy_setopt(h, CURLOPT_XFERINFODATA, &request.stop);
        api.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    CURLcode rc = api.easy_perform(h);
    HttpResponse response;
    // Going over the limit made _on_body return 0, so rc already holds an error here; testing rc
    // first would turn a wanted cut into a failure. A cut body counts as success and keeps its
    // status and headers.
    if (sink.too_large && sink.cut) {
        response.body_cut = true;
    } else if (sink.too_large) {
        const std::string why = "the answer is larger than " + std::to_string(request.max_body_bytes) + " bytes";
        throw HttpError(why + " (" + request.url + ")", why);
    } else if (rc != CURLE_OK) {
        const std::string why = api.easy_strerror(rc);
        throw HttpError(why + " (" + request.url + ")", why);
    }
    api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    response.headers = std::move(sink.headers);
    return response;
}

}  // namespace drillwise::platform
