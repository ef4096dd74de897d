/*
 * Moves the client's Accept-Encoding to a private header before routing and compresses the
 * finished body afterwards according to that stashed value.
 */
#include "app/web/compression.h"

#include <httplib.h>

#include "platform/compression.h"

namespace drillwise::web {

namespace {

constexpr const char* STASHED = "X-Drillwise-Accept-Encoding";
constexpr size_t MIN_COMPRESSED_BYTES = 1024;

bool _compressible(const std::string& content_type) {
    return content_type.rfind("text/", 0) == 0 || content_type.rfind("application/json", 0) == 0 ||
           content_type.rfind("image/svg+xml", 0) == 0;
}

}  // namespace

void stash_accept_encoding(const httplib::Request& req) {
    // The request is the library's own, not const; only the routing sees it as such.
    auto& headers = const_cast<httplib::Headers&>(req.headers);
    const std::string accept = req.get_header_value("Accept-Encoding");
    headers.erase("Accept-Encoding");
    // A value the client itself sent under this name is dropped, so what is read back later comes
    // from Accept-Encoding alone.
    headers.erase(STASHED);
    if (!accept.empty()) headers.emplace(STASHED, accept);
}

std::string accepted_encodings(const httplib::Request& req) { return req.get_header_value(STASHED); }

void compress_response(const httplib::Request& req, httplib::Response& res) {
    if (res.body.size() < MIN_COMPRESSED_BYTES || res.has_header("Content-Encoding")) return;
    if (!_compressible(res.get_header_value("Content-Type"))) return;
    // Set before the encoding is chosen, because the uncompressed answer also depends on the
    // request header and caches must know it.
    res.set_header("Vary", "Accept-Encoding");
    const platform::Encoding enc = platform::choose_encoding(accepted_encodings(req));
    if (enc == platform::Encoding::identity) return;
    res.body = platform::compress(res.body, enc, platform::Effort::fast);
    res.set_header("Content-Encoding", platform::encoding_token(enc));
    // set_header adds an entry without replacing an existing one, so the old length has to go
    // first.
    res.headers.erase("Content-Length");
    res.set_header("Content-Length", std::to_string(res.body.size()));
}

}  // namespace drillwise::web
