// Content encodings for HTTP answers: choosing one from a client's Accept-Encoding, and
// compressing with Brotli or gzip at a given effort.
#pragma once

#include <string>
#include <string_view>

namespace drillwise::platform {

enum class Encoding { identity, gzip, br };

// The encoding to answer `accept_encoding` (an Accept-Encoding header value) with: "br"
// when the client takes it, else "gzip", else identity. Tokens are compared without
// regard to case; a token with q=0 is refused; "*" stands for any encoding not named.
Encoding choose_encoding(std::string_view accept_encoding);

// The Content-Encoding token of `e` ("br", "gzip"); "" for identity.
const char* encoding_token(Encoding e);

// How hard to compress: `fast` for answers made per request (a few hundred kilobytes
// cost well under a millisecond), `best` for files compressed once.
enum class Effort { fast, best };

// `data` compressed with `e` (identity returns it unchanged). Raises std::runtime_error
// when the compressor fails.
std::string compress(std::string_view data, Encoding e, Effort effort);

}  // namespace drillwise::platform
