// Still images: PNG, JPEG and WebP files read into pixels, pixels made smaller, and
// pixels written as WebP. A thin layer over libpng, libjpeg-turbo and libwebp.
//
// Files come from users, so a decoder reads the image's size from its header first and
// refuses one above the caller's pixel bound before it allocates a single row: a file of
// a few hundred bytes can announce billions of pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drillwise::platform::image {

// Pixels in memory: rows from top to bottom, 4 bytes a pixel (red, green, blue, alpha;
// alpha 255 where opaque), no padding between rows.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

enum class DecodeStatus {
    ok,
    not_an_image,  // not a PNG, JPEG or WebP file, or one that is damaged or cut short
    too_large,     // more pixels than the bound
    animated,      // an animated WebP: no single picture to take
};

struct Decoded {
    DecodeStatus status = DecodeStatus::not_an_image;
    Image image;         // set when status is ok
    int64_t width = 0;   // the size the header announces (0 when there is no header)
    int64_t height = 0;
    std::string detail;  // the library's own words for a failure, for a log
};

// How far a decoder may go.
struct DecodeLimits {
    // Images with more pixels than this are refused (too_large) from their header.
    int64_t max_pixels = 0;
    // When both are above 0: the caller only wants the image scaled down to fit in this
    // box, so a decoder that can decode at a reduced scale (JPEG by halves, WebP to any
    // size) may return a smaller image, never smaller than that fit. PNG ignores it.
    int fit_width = 0;
    int fit_height = 0;
};

// Decodes the PNG, JPEG or WebP file in `bytes`, told apart by their signatures, never by
// a file name. A JPEG's EXIF orientation is applied, so the image stands as a browser
// shows it. Never raises on bad input; raises std::bad_alloc when memory runs out.
Decoded decode(std::string_view bytes, const DecodeLimits& limits);

// The width and height of a `width` × `height` picture scaled down to fit in
// `box_width` × `box_height` with its aspect ratio kept (each side rounded, at least
// 1); the picture's own size when it fits already: nothing is scaled up.
std::pair<int, int> fit_size(int width, int height, int box_width, int box_height);

// `image` scaled down to fit_size(...) by averaging the source pixels each target pixel
// covers (weighted by alpha, so transparent pixels lend no colour); a copy when it fits.
Image fit_within(const Image& image, int box_width, int box_height);

// `image` as a lossy WebP file at `quality` (0 to 100); a picture that is opaque
// everywhere carries no alpha channel. Raises std::runtime_error when the encoder fails
// (an empty image, or a side above 16383 pixels).
std::string encode_webp(const Image& image, float quality);

}  // namespace drillwise::platform::image
