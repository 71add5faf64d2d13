#include "capture/jpeg_encoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <vector>

namespace deskling {
namespace {

std::vector<std::uint8_t> solidBgrx(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = 0;  // the alpha byte of screen pixels carries nothing
    }
    return pixels;
}

bool hasMarker(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == marker) {
            return true;
        }
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda) {
            return false;  // start of scan: no more headers to look at
        }
    }
    return false;
}

TEST(JpegEncoder, BaselineFourTwoZeroWithColoursInPlaceWhateverTheEnvironmentSays) {
    // These would make TurboJPEG write progressive, arithmetic or restart-marked files.
    setenv("TJ_PROGRESSIVE", "1", 1);
    setenv("TJ_ARITHMETIC", "1", 1);
    setenv("TJ_RESTART", "1", 1);
    setenv("TJ_OPTIMIZE", "1", 1);
    JpegEncoder encoder;
    const int width = 64;
    const int height = 48;
    auto pixels = solidBgrx(width, height, 40, 90, 200);  // a red-orange
    auto jpeg = encoder.encode(pixels.data(), width, height, std::size_t(width) * 4);
    ASSERT_TRUE(jpeg.has_value());

    EXPECT_TRUE(hasMarker(*jpeg, 0xc0)) << "baseline frame header";
    EXPECT_FALSE(hasMarker(*jpeg, 0xc2)) << "progressive";
    EXPECT_FALSE(hasMarker(*jpeg, 0xc9)) << "arithmetic";
    EXPECT_FALSE(hasMarker(*jpeg, 0xdd)) << "restart interval";

    tjhandle decoder = tjInitDecompress();
    int w = 0, h = 0, subsampling = -1, colourspace = -1;
    ASSERT_EQ(tjDecompressHeader3(decoder, jpeg->data(), jpeg->size(), &w, &h, &subsampling, &colourspace), 0);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(subsampling, TJSAMP_420);
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    ASSERT_EQ(tjDecompress2(decoder, jpeg->data(), jpeg->size(), rgb.data(), w, 0, h, TJPF_RGB, 0), 0);
    tjDestroy(decoder);
    const std::size_t centre = (std::size_t(h / 2) * w + w / 2) * 3;
    EXPECT_NEAR(rgb[centre], 200, 6);
    EXPECT_NEAR(rgb[centre + 1], 90, 6);
    EXPECT_NEAR(rgb[centre + 2], 40, 6);
}

TEST(JpegEncoder, PaddedRowsAndReuseAcrossSizes) {
    JpegEncoder encoder;
    for (auto [width, height] : {std::pair{16, 16}, {333, 10}, {2, 2}, {1440, 1000}, {8, 8}}) {
        const std::size_t bytesPerRow = std::size_t(width) * 4 + 64;
        std::vector<std::uint8_t> pixels(bytesPerRow * height, 0x80);
        auto jpeg = encoder.encode(pixels.data(), width, height, bytesPerRow);
        ASSERT_TRUE(jpeg.has_value()) << width << " x " << height;
        EXPECT_GT(jpeg->size(), 100u);
    }
}

TEST(JpegEncoder, RefusesUnusableInput) {
    JpegEncoder encoder;
    std::vector<std::uint8_t> pixels(64 * 4);
    EXPECT_FALSE(encoder.encode(nullptr, 8, 8, 32));
    EXPECT_FALSE(encoder.encode(pixels.data(), 0, 8, 32));
    EXPECT_FALSE(encoder.encode(pixels.data(), 8, -1, 32));
    EXPECT_FALSE(encoder.encode(pixels.data(), 8, 8, 31));  // rows shorter than the width
}

}  // namespace
}  // namespace deskling
