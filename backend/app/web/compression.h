// Answers compressed the way the client asks, at a level a page can afford. The HTTP
// library would compress every text answer itself at Brotli's slowest setting (118 ms
// for one progress page), so the frame takes the client's Accept-Encoding out of the
// request before routing and compresses the finished answer itself.
#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// Before routing: moves the request's Accept-Encoding aside (the library then leaves
// the answer alone), where accepted_encodings finds it.
void stash_accept_encoding(const httplib::Request& req);

// The Accept-Encoding the client sent ("" when none).
std::string accepted_encodings(const httplib::Request& req);

// After routing: compresses a text answer of 1 KiB or more that has no encoding yet with
// the best encoding the client takes (Brotli, else gzip) at a fast level, and fixes its
// Content-Length; adds Vary: Accept-Encoding.
void compress_response(const httplib::Request& req, httplib::Response& res);

}  // namespace drillwise::web
