#include "support/image_fixture.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace drillwise::testing {

namespace {

void _put32be(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

// The APP1 payload: "Exif", then a TIFF header and one directory holding only the
// orientation tag (a SHORT).
std::string _exif(int orientation, bool big_endian) {
    std::string tiff = big_endian ? std::string("MM\0\x2A\0\0\0\x08", 8) : std::string("II\x2A\0\x08\0\0\0", 8);
    auto u16 = [&](uint16_t v) {
        tiff += big_endian ? char(v >> 8) : char(v & 0xFF);
        tiff += big_endian ? char(v & 0xFF) : char(v >> 8);
    };
    auto u32 = [&](uint32_t v) {
        if (big_endian) u16(uint16_t(v >> 16)), u16(uint16_t(v));
        else u16(uint16_t(v)), u16(uint16_t(v >> 16));
    };
    u16(1);                      // one entry
    u16(0x0112), u16(3), u32(1);  // orientation, SHORT, one value
    u16(uint16_t(orientation)), u16(0);
    u32(0);  // no next directory
    return std::string("Exif\0\0", 6) + tiff;
}

}  // namespace

platform::image::Image gradient(int width, int height, uint8_t alpha) {
    platform::image::Image img;
    img.width = width;
    img.height = height;
    img.rgba.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &img.rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 255 / std::max(1, width - 1));
            p[1] = uint8_t(y * 255 / std::max(1, height - 1));
            p[2] = uint8_t((x + y) * 255 / std::max(1, width + height - 2));
            p[3] = alpha;
        }
    return img;
}

std::string png_file(const platform::image::Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr))
        throw std::runtime_error(png.message);
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr))
        throw std::runtime_error(png.message);
    out.resize(size);
    return out;
}

std::string jpeg_file(const platform::image::Image& image, int exif_orientation, bool big_endian) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (exif_orientation > 0) {
        const std::string exif = _exif(exif_orientation, big_endian);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()), unsigned(exif.size()));
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* row = const_cast<JSAMPLE*>(&image.rgba[size_t(cinfo.next_scanline) * image.width * 4]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

std::string animated_webp(const std::string& frame, int width, int height) {
    auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    auto chunk = [&](const std::string& tag, const std::string& data) {
        return tag + le(uint32_t(data.size()), 4) + data + (data.size() % 2 ? std::string(1, '\0') : "");
    };
    const std::string bitstream = frame.substr(12);  // the "VP8 " chunk, as it stands
    // Flags: animation (0x02); the canvas size less one, 24 bits each.
    const std::string vp8x = chunk("VP8X", le(0x02, 4) + le(uint32_t(width - 1), 3) + le(uint32_t(height - 1), 3));
    const std::string anim = chunk("ANIM", le(0, 4) + le(0, 2));
    // Offset (0, 0), the frame's size less one, 100 ms, no blending.
    const std::string anmf = chunk("ANMF", le(0, 3) + le(0, 3) + le(uint32_t(width - 1), 3) +
                                               le(uint32_t(height - 1), 3) + le(100, 3) + le(0x02, 1) + bitstream);
    const std::string body = "WEBP" + vp8x + anim + anmf + anmf;
    return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

bool webp_has_alpha(const std::string& webp) {
    // A simple file ("VP8 " or "VP8L" first) has none that the extended header declares;
    // lossless "VP8L" keeps an alpha hint of its own, but encode_webp writes lossy files.
    return webp.size() > 20 && webp.compare(12, 4, "VP8X") == 0 && (uint8_t(webp[20]) & 0x10) != 0;
}

std::string with_png_size(std::string png, uint32_t width, uint32_t height) {
    // Signature (8), IHDR length (4), "IHDR" (4), then width and height; the chunk's
    // checksum covers its type and 13 data bytes.
    _put32be(png, 16, width);
    _put32be(png, 20, height);
    _put32be(png, 29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17)));
    return png;
}

std::string with_jpeg_size(std::string jpeg, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (uint8_t(jpeg[i]) == 0xFF && (uint8_t(jpeg[i + 1]) == 0xC0 || uint8_t(jpeg[i + 1]) == 0xC2)) {
            // Marker (2), length (2), precision (1), then height and width, big-endian.
            jpeg[i + 5] = char(height >> 8), jpeg[i + 6] = char(height & 0xFF);
            jpeg[i + 7] = char(width >> 8), jpeg[i + 8] = char(width & 0xFF);
            return jpeg;
        }
    }
    throw std::runtime_error("no start-of-frame marker");
}

std::string with_webp_size(std::string webp, uint16_t width, uint16_t height) {
    // "RIFF" size "WEBP" "VP8 " size (20 bytes), the frame tag (3) and start code (3),
    // then width and height, 14 bits each, little-endian.
    if (webp.compare(12, 4, "VP8 ") != 0) throw std::runtime_error("not a simple lossy WebP file");
    webp[26] = char(width & 0xFF), webp[27] = char((width >> 8) & 0x3F);
    webp[28] = char(height & 0xFF), webp[29] = char((height >> 8) & 0x3F);
    return webp;
}

}  // namespace drillwise::testing
