// The image layer against files made in the test: each format decodes to its pixels,
// anything else (text, a cut file, an animation) is refused, a header announcing an
// absurd size is refused before any pixel is decoded, JPEG orientation is applied, and
// scaling averages what it drops.
#include "platform/image.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/image_fixture.h"

namespace drillwise::platform::image {
namespace {

using namespace drillwise::testing;

constexpr DecodeLimits LIMITS{64'000'000, 0, 0};

// The largest difference of one channel between two pictures of the same size.
int _max_diff(const Image& a, const Image& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    if (a.rgba.size() != b.rgba.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return worst;
}

const uint8_t* _px(const Image& img, int x, int y) { return &img.rgba[(size_t(y) * img.width + x) * 4]; }

TEST(Image, EachFormatDecodesToItsPixels) {
    const Image opaque = gradient(40, 25);
    const Image translucent = gradient(40, 25, 100);
    struct Case {
        const char* name;
        std::string bytes;
        const Image* expect;
        int tolerance;
    } cases[] = {
        {"png", png_file(translucent), &translucent, 0},
        {"jpeg", jpeg_file(opaque), &opaque, 12},
        {"webp", encode_webp(opaque, 95), &opaque, 24},
        {"webp with alpha", encode_webp(translucent, 95), &translucent, 24},
    };
    for (const auto& c : cases) {
        Decoded d = decode(c.bytes, LIMITS);
        ASSERT_EQ(d.status, DecodeStatus::ok) << c.name << ": " << d.detail;
        EXPECT_EQ(d.width, 40) << c.name;
        EXPECT_EQ(d.height, 25) << c.name;
        EXPECT_LE(_max_diff(d.image, *c.expect), c.tolerance) << c.name;
    }
}

TEST(Image, WhatIsNotAWholeImageIsRefused) {
    const std::string png = png_file(gradient(40, 25));
    const std::string jpeg = jpeg_file(gradient(40, 25));
    const std::string webp = encode_webp(gradient(40, 25), 80);

    struct Case {
        const char* name;
        std::string bytes;
        DecodeStatus status;
    } cases[] = {
        {"empty", "", DecodeStatus::not_an_image},
        {"text named .png", "not really an image\n", DecodeStatus::not_an_image},
        {"gif", "GIF89a\x01\0\x01\0\0\0\0;", DecodeStatus::not_an_image},
        {"png signature only", png.substr(0, 8), DecodeStatus::not_an_image},
        {"png cut short", png.substr(0, png.size() / 2), DecodeStatus::not_an_image},
        {"jpeg cut short", jpeg.substr(0, jpeg.size() / 2), DecodeStatus::not_an_image},
        {"jpeg without frames", jpeg.substr(0, 2) + "\xFF\xD9", DecodeStatus::not_an_image},
        {"webp cut short", webp.substr(0, webp.size() / 2), DecodeStatus::not_an_image},
        {"animated webp", animated_webp(webp, 40, 25), DecodeStatus::animated},
    };
    for (const auto& c : cases) {
        Decoded d = decode(c.bytes, LIMITS);
        EXPECT_EQ(d.status, c.status) << c.name << ": " << d.detail;
        EXPECT_TRUE(d.image.rgba.empty()) << c.name;
    }
}

TEST(Image, AnAbsurdSizeIsRefusedFromTheHeader) {
    const Image small = gradient(16, 10);
    struct Case {
        const char* name;
        std::string bytes;
        int64_t width, height;
    } cases[] = {
        // Each would need gigabytes of pixels; the address sanitizer would abort the test
        // on such an allocation, so passing means nothing was allocated for them.
        {"png", with_png_size(png_file(small), 100'000, 100'000), 100'000, 100'000},
        {"jpeg", with_jpeg_size(jpeg_file(small), 65'000, 65'000), 65'000, 65'000},
        {"webp", with_webp_size(encode_webp(small, 80), 16'383, 16'383), 16'383, 16'383},
    };
    for (const auto& c : cases) {
        Decoded d = decode(c.bytes, LIMITS);
        EXPECT_EQ(d.status, DecodeStatus::too_large) << c.name << ": " << d.detail;
        EXPECT_EQ(d.width, c.width) << c.name;
        EXPECT_EQ(d.height, c.height) << c.name;
    }
    // One pixel over the bound is refused; the bound itself goes on to the decoder (which
    // then finds the data short).
    const DecodeLimits bound{100 * 100, 0, 0};
    EXPECT_EQ(decode(with_png_size(png_file(small), 101, 100), bound).status, DecodeStatus::too_large);
    EXPECT_EQ(decode(with_png_size(png_file(small), 100, 100), bound).status, DecodeStatus::not_an_image);
}

TEST(Image, JpegOrientationIsApplied) {
    // 4 x 2, every pixel its own colour: after turning, each lands where a viewer sees it.
    const Image src = gradient(4, 2);
    const Decoded plain = decode(jpeg_file(src), LIMITS);
    ASSERT_EQ(plain.status, DecodeStatus::ok);
    struct Case {
        int orientation;
        int width, height;
        int x, y;    // where the source's top-left pixel ends up
    } cases[] = {{1, 4, 2, 0, 0}, {2, 4, 2, 3, 0}, {3, 4, 2, 3, 1}, {4, 4, 2, 0, 1},
                 {5, 2, 4, 0, 0}, {6, 2, 4, 1, 0}, {7, 2, 4, 1, 3}, {8, 2, 4, 0, 3}};
    for (const auto& c : cases) {
        for (bool big_endian : {false, true}) {
            Decoded d = decode(jpeg_file(src, c.orientation, big_endian), LIMITS);
            ASSERT_EQ(d.status, DecodeStatus::ok) << c.orientation;
            EXPECT_EQ(d.image.width, c.width) << c.orientation;
            EXPECT_EQ(d.image.height, c.height) << c.orientation;
            EXPECT_EQ(d.width, 4) << "the header's own size";
            const uint8_t* got = _px(d.image, c.x, c.y);
            const uint8_t* want = _px(plain.image, 0, 0);
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(got[ch], want[ch]) << "orientation " << c.orientation;
        }
    }
}

TEST(Image, FittingScalesDownOnlyAndKeepsTheShape) {
    struct Case {
        int w, h, bw, bh, ew, eh;
    } cases[] = {
        {3840, 2400, 1920, 1200, 1920, 1200}, {4000, 1000, 1920, 1200, 1920, 480},
        {1000, 4000, 1920, 1200, 300, 1200},  {100, 50, 1920, 1200, 100, 50},
        {1, 10000, 1920, 1200, 1, 1200},      {1920, 1200, 320, 200, 320, 200},
        {1921, 1200, 1920, 1200, 1920, 1199},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_size(c.w, c.h, c.bw, c.bh), std::make_pair(c.ew, c.eh)) << c.w << "x" << c.h;
}

TEST(Image, ShrinkingAveragesWhatEachPixelCovers) {
    // Left half red, right half blue, 4 x 2, to 2 x 1: one pixel of each.
    Image halves;
    halves.width = 4;
    halves.height = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t px[4] = {uint8_t(x < 2 ? 255 : 0), 0, uint8_t(x < 2 ? 0 : 255), 255};
            halves.rgba.insert(halves.rgba.end(), px, px + 4);
        }
    Image two = fit_within(halves, 2, 2);
    ASSERT_EQ(two.width, 2);
    ASSERT_EQ(two.height, 1);
    EXPECT_EQ(std::vector<uint8_t>(two.rgba.begin(), two.rgba.end()), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));

    // Opaque red beside fully transparent black: the colour stays red, the alpha halves.
    Image mixed;
    mixed.width = 2;
    mixed.height = 1;
    mixed.rgba = {255, 0, 0, 255, 0, 0, 0, 0};
    Image one = fit_within(mixed, 1, 1);
    EXPECT_EQ(one.rgba, (std::vector<uint8_t>{255, 0, 0, 128}));

    // Three columns into two: the middle one is shared.
    Image three;
    three.width = 3;
    three.height = 1;
    three.rgba = {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255};
    EXPECT_EQ(fit_within(three, 2, 1).rgba, (std::vector<uint8_t>{30, 30, 30, 255, 150, 150, 150, 255}));

    const Image small = gradient(5, 3);
    EXPECT_EQ(fit_within(small, 10, 10).rgba, small.rgba) << "nothing is scaled up";
}

TEST(Image, LargeFilesMayDecodeReducedButNeverBelowTheFit) {
    const Image big = gradient(256, 160);
    const DecodeLimits fit{LIMITS.max_pixels, 64, 40};
    Decoded jpeg = decode(jpeg_file(big), fit);
    ASSERT_EQ(jpeg.status, DecodeStatus::ok);
    EXPECT_EQ(jpeg.image.width, 64) << "a quarter of the size, decoded in one step";
    EXPECT_EQ(jpeg.image.height, 40);
    EXPECT_EQ(jpeg.width, 256) << "the header's own size";
    // Turned a quarter, 256 x 160 is shown 160 x 256; fitting 64 x 40 needs 25 x 40, so
    // an eighth (20 x 32) would be too small and a quarter (40 x 64) is taken.
    Decoded turned = decode(jpeg_file(big, 6), fit);
    ASSERT_EQ(turned.status, DecodeStatus::ok);
    EXPECT_EQ(turned.image.width, 40);
    EXPECT_EQ(turned.image.height, 64);
    Decoded webp = decode(encode_webp(big, 80), fit);
    ASSERT_EQ(webp.status, DecodeStatus::ok);
    EXPECT_EQ(webp.image.width, 64);
    EXPECT_EQ(webp.image.height, 40);
    EXPECT_EQ(decode(png_file(big), fit).image.width, 256) << "PNG decodes whole";
}

TEST(Image, OpaquePicturesCarryNoAlphaChannel) {
    EXPECT_FALSE(webp_has_alpha(encode_webp(gradient(30, 20), 80)));
    EXPECT_TRUE(webp_has_alpha(encode_webp(gradient(30, 20, 128), 80)));
    EXPECT_THROW(encode_webp(Image{}, 80), std::runtime_error);
}

}  // namespace
}  // namespace drillwise::platform::image
