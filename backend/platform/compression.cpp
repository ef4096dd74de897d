/*
 * Picks a content encoding from an Accept-Encoding value and compresses a whole text with it in a
 * single encoder call. The chosen Encoding is the value that both encoding_token and compress
 * take. Each compressor sizes its buffer by the library's worst-case bound, so no output loop is
 * needed, and throws runtime_error when the library reports failure.
 */
#include "platform/compression.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace drillwise::platform {

namespace {

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view _trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool _iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The q-value of one Accept-Encoding element ("gzip;q=0.5"); 1 without one.
double _quality(std::string_view params) {
    while (!params.empty()) {
        auto semi = params.find(';');
        std::string_view p = _trim(params.substr(0, semi));
        // A bare "q=" is passed over and leaves the quality at 1.
        if (p.size() > 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
            try {
                return std::stod(std::string(p.substr(2)));
            } catch (const std::exception&) {
                // A value that is not a number counts as 0, which refuses the encoding: "br;q=abc"
                // rules Brotli out.
                return 0;
            }
        }
        if (semi == std::string_view::npos) break;
        params.remove_prefix(semi + 1);
    }
    return 1;
}

// Compressed output goes into a buffer that is not cleared first (a page is a few hundred
// KB; zeroing it cost more than compressing it) and is copied out at its real size.
std::unique_ptr<uint8_t[]> _uncleared(size_t size) { return std::unique_ptr<uint8_t[]>(new uint8_t[size]); }

std::string _brotli(std::string_view data, int quality) {
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    // The library returns 0 when the bound does not fit a size_t. The substitute is only a guess;
    // if it is too small, the encoder call fails and the exception follows.
    if (size == 0) size = data.size() + 1024;
    const auto out = _uncleared(size);
    // `size` goes in as the buffer's capacity and comes back as the number of bytes written.
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size, out.get()))
        throw std::runtime_error("brotli compression failed");
    return std::string(reinterpret_cast<const char*>(out.get()), size);
}

std::string _gzip(std::string_view data, int level) {
    z_stream zs{};
    // 15 + 16: a gzip wrapper rather than a bare zlib one.
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip compression failed");
    // The bound depends on the level and wrapper, so it is asked after the initialisation.
    const size_t capacity = deflateBound(&zs, data.size());
    const auto out = _uncleared(capacity);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.get();
    zs.avail_out = static_cast<uInt>(capacity);
    const int rc = deflate(&zs, Z_FINISH);
    const size_t written = zs.total_out;
    // Comes before the result check so that zlib's state is freed on the failing path too.
    deflateEnd(&zs);
    // Only Z_STREAM_END means that all input and the gzip trailer were written.
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip compression failed");
    return std::string(reinterpret_cast<const char*>(out.get()), written);
}

}  // namespace

Encoding choose_encoding(std::string_view accept) {
    // -1 means "not named", which must stay distinct from 0, "refused".
    double br = -1, gzip = -1, any = -1;
    while (!accept.empty()) {
        auto comma = accept.find(',');
        std::string_view element = _trim(accept.substr(0, comma));
        auto semi = element.find(';');
        std::string_view token = _trim(element.substr(0, semi));
        const double q = semi == std::string_view::npos ? 1 : _quality(element.substr(semi + 1));
        if (_iequals(token, "br"))
            br = q;
        else if (_iequals(token, "gzip") || _iequals(token, "x-gzip"))
            gzip = q;
        else if (token == "*")
            any = q;
        if (comma == std::string_view::npos) break;
        accept.remove_prefix(comma + 1);
    }
    // The wildcard fills in only encodings that were not named. "br;q=0, *;q=0.5" keeps br at 0
    // and lifts gzip to 0.5, so gzip is chosen.
    if (br < 0) br = any;
    if (gzip < 0) gzip = any;
    // Qualities are tested against zero, not with each other: "gzip, br;q=0.1" still gives Brotli.
    // An empty header leaves both at -1 and ends in identity.
    if (br > 0) return Encoding::br;
    if (gzip > 0) return Encoding::gzip;
    return Encoding::identity;
}

const char* encoding_token(Encoding e) {
    switch (e) {
        case Encoding::br: return "br";
        case Encoding::gzip: return "gzip";
        case Encoding::identity: break;
    }
    return "";
}

// The result owns its bytes for identity too, where it is a plain copy, so it may outlive `data`.
std::string compress(std::string_view data, Encoding e, Effort effort) {
    switch (e) {
        // Per-request answers go over loopback: Brotli's fastest level costs a tenth of
        // level 4 on a 200 KB page for about a third more bytes, which loopback does not
        // notice.
        case Encoding::br: return _brotli(data, effort == Effort::fast ? 0 : BROTLI_MAX_QUALITY);
        case Encoding::gzip: return _gzip(data, effort == Effort::fast ? 1 : Z_BEST_COMPRESSION);
        case Encoding::identity: break;
    }
    return std::string(data);
}

}  // namespace drillwise::platform
