// Small image files made inside the tests, in each format a wallpaper upload takes, and
// the same files with a header that lies about the image's size (as a decompression
// bomb's does).
#pragma once

#include <cstdint>
#include <string>

#include "platform/image.h"

namespace drillwise::testing {

// A `width` × `height` picture whose every pixel differs from its neighbours (red grows
// to the right, green downwards, blue with both), opaque unless `alpha` is given.
platform::image::Image gradient(int width, int height, uint8_t alpha = 255);

// `image` as a PNG file (lossless: it decodes to the same pixels).
std::string png_file(const platform::image::Image& image);

// `image` as a baseline JPEG file at quality 95; with `exif_orientation` 1 to 8 it
// carries an APP1 EXIF block with that orientation tag, in little- or big-endian TIFF
// order as `big_endian` says.
std::string jpeg_file(const platform::image::Image& image, int exif_orientation = 0, bool big_endian = false);

// An animated WebP file of two frames, each the simple lossy WebP file `frame` (as
// encode_webp writes a small opaque picture).
std::string animated_webp(const std::string& frame, int width, int height);

// Whether a WebP file carries an alpha channel (its extended header says so).
bool webp_has_alpha(const std::string& webp);

// The same files with the size their header announces replaced; the pixel data stays
// that of the small image. PNG: the IHDR chunk (with its checksum made anew); JPEG: the
// first start-of-frame marker; WebP (lossy, as encode_webp writes a small opaque one):
// the key frame's 14-bit sizes.
std::string with_png_size(std::string png, uint32_t width, uint32_t height);
std::string with_jpeg_size(std::string jpeg, uint16_t width, uint16_t height);
std::string with_webp_size(std::string webp, uint16_t width, uint16_t height);

}  // namespace drillwise::testing
