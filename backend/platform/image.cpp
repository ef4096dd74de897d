#include "platform/image.h"

#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <stdexcept>

#include <jerror.h>
#include <jpeglib.h>

namespace drillwise::platform::image {

namespace {

bool _too_many_pixels(int64_t width, int64_t height, const DecodeLimits& limits) {
    return width > 0 && height > limits.max_pixels / width;
}

// ---- PNG ----------------------------------------------------------------------------------

// libpng's simplified reader: every kind of PNG (palette, grey, 16 bits, interlaced)
// comes out as 8-bit RGBA, and its errors come back as a status and a message.
void _decode_png(std::string_view bytes, const DecodeLimits& limits, Decoded& out) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        out.detail = png.message;
        png_image_free(&png);
        return;
    }
    out.width = png.width;
    out.height = png.height;
    if (_too_many_pixels(out.width, out.height, limits)) {
        out.status = DecodeStatus::too_large;
        png_image_free(&png);
        return;
    }
    png.format = PNG_FORMAT_RGBA;
    out.image.width = int(png.width);
    out.image.height = int(png.height);
    out.image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.image.rgba.data(), 0, nullptr)) {
        out.detail = png.message;
        out.image = {};
        png_image_free(&png);
        return;
    }
    png_image_free(&png);
    out.status = DecodeStatus::ok;
}

// ---- JPEG ---------------------------------------------------------------------------------

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps
// back to _decode_jpeg's setjmp. `mgr` comes first so libjpeg's pointer to it is a
// pointer to the whole record.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool truncated;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void _jpeg_fail(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings: libjpeg pads a file that ends early with grey and goes on; such a file was
// cut short on its way here, so it counts as damaged. Other warnings (stray bytes
// between markers) leave a picture that browsers show too.
void _jpeg_note(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegErrors*>(cinfo->err)->truncated = true;
}

// The EXIF orientation (1 to 8) of the first APP1 "Exif" marker, 1 when there is none or
// it cannot be read: the tag 0x0112 of the TIFF structure's first directory.
int _exif_orientation(jpeg_saved_marker_ptr markers) {
    for (auto m = markers; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 + 8) continue;
        if (std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
        const uint8_t* tiff = m->data + 6;
        const size_t size = m->data_length - 6;
        bool little;
        if (tiff[0] == 'I' && tiff[1] == 'I')
            little = true;
        else if (tiff[0] == 'M' && tiff[1] == 'M')
            little = false;
        else
            continue;
        auto u16 = [&](size_t at) -> uint32_t {
            return little ? uint32_t(tiff[at]) | uint32_t(tiff[at + 1]) << 8 : uint32_t(tiff[at]) << 8 | tiff[at + 1];
        };
        auto u32 = [&](size_t at) -> uint32_t {
            return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
        };
        if (u16(2) != 42) continue;
        const size_t ifd = u32(4);
        if (ifd > size || size - ifd < 2) continue;
        const size_t entries = u16(ifd);
        for (size_t i = 0; i < entries; ++i) {
            const size_t e = ifd + 2 + 12 * i;
            if (e + 12 > size) break;
            if (u16(e) != 0x0112) continue;
            const uint32_t value = u16(e + 2) == 3 ? u16(e + 8) : 1;  // a SHORT
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

// The largest DCT scale-down (1, 1/2, 1/4 or 1/8) that still leaves at least the fit
// the caller wants: a 24-megapixel photo for a 1920-pixel wallpaper decodes at a quarter
// of the memory and time.
int _jpeg_scale_denominator(int64_t width, int64_t height, bool turned, const DecodeLimits& limits) {
    if (limits.fit_width <= 0 || limits.fit_height <= 0) return 1;
    const int64_t shown_w = turned ? height : width;
    const int64_t shown_h = turned ? width : height;
    const auto [want_w, want_h] = fit_size(int(shown_w), int(shown_h), limits.fit_width, limits.fit_height);
    for (int d : {8, 4, 2}) {
        const int64_t w = (shown_w + d - 1) / d;
        const int64_t h = (shown_h + d - 1) / d;
        if (w >= want_w && h >= want_h) return d;
    }
    return 1;
}

// CMYK as Adobe's programs write it (inverted, which the Adobe marker tells) or plain,
// to RGB in place; the fourth byte becomes an opaque alpha.
void _cmyk_to_rgba(std::vector<uint8_t>& px, bool inverted) {
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        int c = px[i], m = px[i + 1], y = px[i + 2], k = px[i + 3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        px[i] = uint8_t(c * k / 255);
        px[i + 1] = uint8_t(m * k / 255);
        px[i + 2] = uint8_t(y * k / 255);
        px[i + 3] = 255;
    }
}

Image _oriented(Image src, int orientation);

// Every object this function changes after its setjmp lives outside it (in `out`) or is
// libjpeg's own record, so a failure's jump back finds nothing half-built here.
void _decode_jpeg(std::string_view bytes, const DecodeLimits& limits, Decoded& out) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    std::memset(&errors, 0, sizeof errors);
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = _jpeg_fail;
    errors.mgr.emit_message = _jpeg_note;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        out.status = DecodeStatus::not_an_image;
        out.detail = errors.message;
        out.image = {};
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    out.width = cinfo.image_width;
    out.height = cinfo.image_height;
    if (_too_many_pixels(out.width, out.height, limits)) {
        jpeg_destroy_decompress(&cinfo);
        out.status = DecodeStatus::too_large;
        return;
    }
    const int orientation = _exif_orientation(cinfo.marker_list);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(_jpeg_scale_denominator(out.width, out.height, orientation >= 5, limits));
    jpeg_start_decompress(&cinfo);
    out.image.width = int(cinfo.output_width);
    out.image.height = int(cinfo.output_height);
    out.image.rgba.resize(size_t(cinfo.output_width) * cinfo.output_height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.image.rgba.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (cmyk) _cmyk_to_rgba(out.image.rgba, cinfo.saw_Adobe_marker);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (errors.truncated) {
        out.detail = "Premature end of JPEG file";
        out.image = {};
        return;
    }
    out.image = _oriented(std::move(out.image), orientation);
    out.status = DecodeStatus::ok;
}

// The picture as EXIF orientation `o` says to show it: 2 to 4 mirror or turn it half
// way, 5 to 8 turn it a quarter (with or without a mirror), which swaps its sides.
Image _oriented(Image src, int o) {
    if (o <= 1 || o > 8) return src;
    const int w = src.width, h = src.height;
    Image out;
    out.width = o >= 5 ? h : w;
    out.height = o >= 5 ? w : h;
    out.rgba.resize(src.rgba.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (o) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                case 8: sx = w - 1 - y, sy = x; break;
            }
            std::memcpy(&out.rgba[(size_t(y) * out.width + x) * 4], &src.rgba[(size_t(sy) * w + sx) * 4], 4);
        }
    }
    return out;
}

// ---- WebP ---------------------------------------------------------------------------------

void _decode_webp(std::string_view bytes, const DecodeLimits& limits, Decoded& out) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
        out.detail = "not a WebP bitstream";
        return;
    }
    out.width = features.width;
    out.height = features.height;
    if (features.has_animation) {
        out.status = DecodeStatus::animated;
        return;
    }
    if (_too_many_pixels(out.width, out.height, limits)) {
        out.status = DecodeStatus::too_large;
        return;
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw std::runtime_error("libwebp version mismatch");
    int w = features.width, h = features.height;
    if (limits.fit_width > 0 && limits.fit_height > 0) {
        const auto [fw, fh] = fit_size(w, h, limits.fit_width, limits.fit_height);
        if (fw < w || fh < h) {
            config.options.use_scaling = 1;
            config.options.scaled_width = w = fw;
            config.options.scaled_height = h = fh;
        }
    }
    out.image.width = w;
    out.image.height = h;
    out.image.rgba.resize(size_t(w) * h * 4);
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.image.rgba.data();
    config.output.u.RGBA.stride = w * 4;
    config.output.u.RGBA.size = out.image.rgba.size();
    const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        out.detail = "WebP decoding failed (status " + std::to_string(int(status)) + ")";
        out.image = {};
        return;
    }
    out.status = DecodeStatus::ok;
}

bool _starts_with(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

// ---- scaling --------------------------------------------------------------------------------

// The border of cell `i` of `cells` equal cells over `length`: exact at both ends, so
// rounding never loses the last source row or column.
double _edge(int i, int cells, int length) { return i >= cells ? double(length) : double(i) * length / cells; }

// Adds one source row, weighted by `weight`, into `acc` (4 sums a target column:
// premultiplied red, green, blue, and alpha), each source pixel shared between the
// target columns it overlaps.
void _add_row(const uint8_t* row, int width, int target_width, double weight, std::vector<double>& acc) {
    int tx = 0;
    double next = _edge(1, target_width, width);
    for (int x = 0; x < width; ++x) {
        const double a = row[x * 4 + 3];
        const double px[4] = {row[x * 4] * a, row[x * 4 + 1] * a, row[x * 4 + 2] * a, a};
        double from = x;
        while (from < x + 1) {
            const double to = std::min<double>(x + 1, next);
            const double w = (to - from) * weight;
            for (int c = 0; c < 4; ++c) acc[size_t(tx) * 4 + c] += px[c] * w;
            from = to;
            if (to >= next && tx + 1 < target_width) {
                ++tx;
                next = _edge(tx + 1, target_width, width);
            } else if (to >= next) {
                break;
            }
        }
    }
}

}  // namespace

Decoded decode(std::string_view bytes, const DecodeLimits& limits) {
    Decoded out;
    if (_starts_with(bytes, "\x89PNG\r\n\x1a\n"))
        _decode_png(bytes, limits, out);
    else if (_starts_with(bytes, "\xFF\xD8\xFF"))
        _decode_jpeg(bytes, limits, out);
    else if (_starts_with(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP")
        _decode_webp(bytes, limits, out);
    else
        out.detail = "no PNG, JPEG or WebP signature";
    return out;
}

std::pair<int, int> fit_size(int width, int height, int box_width, int box_height) {
    if (width <= box_width && height <= box_height) return {width, height};
    const double scale = std::min(double(box_width) / width, double(box_height) / height);
    const int w = std::clamp(int(std::lround(width * scale)), 1, box_width);
    const int h = std::clamp(int(std::lround(height * scale)), 1, box_height);
    return {w, h};
}

Image fit_within(const Image& src, int box_width, int box_height) {
    const auto [tw, th] = fit_size(src.width, src.height, box_width, box_height);
    if (tw == src.width && th == src.height) return src;
    Image out;
    out.width = tw;
    out.height = th;
    out.rgba.resize(size_t(tw) * th * 4);
    const double area = (double(src.width) / tw) * (double(src.height) / th);
    std::vector<double> acc(size_t(tw) * 4, 0.0);
    int ty = 0;
    double next = _edge(1, th, src.height);
    auto emit = [&] {
        uint8_t* dst = &out.rgba[size_t(ty) * tw * 4];
        for (int x = 0; x < tw; ++x) {
            const double* s = &acc[size_t(x) * 4];
            const double alpha = s[3];
            for (int c = 0; c < 3; ++c)
                dst[x * 4 + c] = alpha > 0 ? uint8_t(std::clamp(std::lround(s[c] / alpha), 0L, 255L)) : 0;
            dst[x * 4 + 3] = uint8_t(std::clamp(std::lround(alpha / area), 0L, 255L));
        }
        std::fill(acc.begin(), acc.end(), 0.0);
    };
    for (int y = 0; y < src.height && ty < th; ++y) {
        const uint8_t* row = &src.rgba[size_t(y) * src.width * 4];
        double from = y;
        while (from < y + 1 && ty < th) {
            const double to = std::min<double>(y + 1, next);
            _add_row(row, src.width, tw, to - from, acc);
            from = to;
            if (to >= next) {
                emit();
                ++ty;
                next = _edge(ty + 1, th, src.height);
            }
        }
    }
    return out;
}

std::string encode_webp(const Image& image, float quality) {
    uint8_t* data = nullptr;
    const size_t size = image.width > 0 && image.height > 0
                            ? WebPEncodeRGBA(image.rgba.data(), image.width, image.height, image.width * 4, quality, &data)
                            : 0;
    if (size == 0) {
        WebPFree(data);
        throw std::runtime_error("WebP encoding failed for a " + std::to_string(image.width) + "x" +
                                 std::to_string(image.height) + " image");
    }
    std::string out(reinterpret_cast<const char*>(data), size);
    WebPFree(data);
    return out;
}

}  // namespace drillwise::platform::image
