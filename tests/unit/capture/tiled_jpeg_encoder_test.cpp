#include "capture/tiled_jpeg_encoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace deskling {
namespace {

// A frame with gradients, sharp edges and noise, so every tile codes differently.
std::vector<std::uint8_t> busyFrame(int width, int height, std::uint32_t seed) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(x * 255 / width);
            p[1] = std::uint8_t(((x / 13 + y / 9) % 2) * 180 + (seed >> 29));
            p[2] = std::uint8_t(y * 255 / height);
            p[3] = 0;
        }
    }
    return pixels;
}

void paint(std::vector<std::uint8_t>& pixels, int width, int x0, int y0, int w, int h,
           std::uint32_t bgr) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(bgr >> 16);
            p[1] = std::uint8_t(bgr >> 8);
            p[2] = std::uint8_t(bgr);
        }
    }
}

struct Decoded {
    int width = 0, height = 0, subsampling = -1;
    std::vector<std::uint8_t> rgb;
};

Decoded decode(const std::vector<std::uint8_t>& jpeg) {
    Decoded d;
    tjhandle decoder = tjInitDecompress();
    int colourspace = 0;
    if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &d.width, &d.height, &d.subsampling,
                            &colourspace) == 0) {
        d.rgb.resize(std::size_t(d.width) * d.height * 3);
        if (tjDecompress2(decoder, jpeg.data(), jpeg.size(), d.rgb.data(), d.width, 0, d.height,
                          TJPF_RGB, 0) != 0) {
            d.rgb.clear();
        }
    }
    tjDestroy(decoder);
    return d;
}

// Marker bytes among the headers, up to the start of the scan.
bool hasHeaderMarker(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xff) {
        if (jpeg[i + 1] == marker) {
            return true;
        }
        if (jpeg[i + 1] == 0xda) {
            return false;
        }
        i += 2 + ((std::size_t(jpeg[i + 2]) << 8) | jpeg[i + 3]);
    }
    return false;
}

TEST(TiledJpegEncoder, ChangedTilesOnlyAndTheSameBytesAsAWholeEncode) {
    struct Size {
        int width, height;
    };
    // Whole tiles; a partial last MCU row and tile column; portrait; tiny.
    for (Size s : {Size{1440, 810}, Size{562, 1000}, Size{1024, 766}, Size{82, 10}, Size{2, 2}}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        auto first = busyFrame(s.width, s.height, 1);
        auto second = first;
        paint(second, s.width, 0, 0, std::min(s.width, 20), std::min(s.height, 2), 0x102030);
        paint(second, s.width, s.width - 2, s.height - 2, 2, 2,
              0xf0e0d0);  // the bottom-right corner
        if (s.width > 300 && s.height > 100) {
            paint(second, s.width, 250, 40, 60, 30, 0x20c040);  // across a tile boundary
        }

        TiledJpegEncoder cached;
        auto a = cached.encode(first.data(), s.width, s.height, std::size_t(s.width) * 4);
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(cached.lastEncodedTiles(), cached.tileCount());
        auto b = cached.encode(second.data(), s.width, s.height, std::size_t(s.width) * 4);
        ASSERT_TRUE(b.has_value());
        if (cached.tileCount() > 4) {
            EXPECT_LT(cached.lastEncodedTiles(), cached.tileCount() / 2)
                << "only the changed tiles are coded";
        }
        auto again = cached.encode(second.data(), s.width, s.height, std::size_t(s.width) * 4);
        EXPECT_EQ(cached.lastEncodedTiles(), 0u);
        EXPECT_EQ(again, b);

        TiledJpegEncoder fresh;
        auto whole = fresh.encode(second.data(), s.width, s.height, std::size_t(s.width) * 4);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(*b, *whole) << "assembled from tiles, the file must equal a whole-frame encode";

        const Decoded d = decode(*b);
        EXPECT_EQ(d.width, s.width);
        EXPECT_EQ(d.height, s.height);
        EXPECT_EQ(d.subsampling, TJSAMP_420);
        EXPECT_FALSE(d.rgb.empty()) << "does not decode";
    }
}

// Random rectangles painted into a frame, each frame told where it changed:
// exactly, or as a superset (grown, with unrelated extra areas, the rolling
// band of whole rows), now and then not at all; damage carried over frames
// the encoder never saw. Every file must equal a fresh whole-frame encode.
TEST(TiledJpegEncoder, DamageSequencesGiveTheSameBytesAsAWholeEncode) {
    struct Size {
        int width, height;
    };
    std::uint32_t seed = 20261213;
    const auto random = [&seed](int below) {
        seed = seed * 1664525u + 1013904223u;
        return below > 0 ? int((seed >> 8) % std::uint32_t(below)) : 0;
    };
    // Whole tiles; a last MCU row and column more than half full (read whole) and at most
    // half full (libjpeg fills in blocks); one tile per MCU row; tiny.
    for (Size s : {Size{1440, 810}, Size{1020, 590}, Size{562, 1000}, Size{1000, 90}, Size{82, 10},
                   Size{3, 5}}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        auto pixels = busyFrame(s.width, s.height, 7);
        const std::size_t row = std::size_t(s.width) * 4;
        TiledJpegEncoder encoder;
        ASSERT_TRUE(encoder.encode(pixels.data(), s.width, s.height, row));
        std::vector<platform::DirtyRect> carried;  // changes of frames not encoded
        for (int frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            std::vector<platform::DirtyRect> damage = carried;
            const int areas = random(4);
            for (int i = 0; i < areas; ++i) {
                // Mostly small, sometimes large areas, anywhere, edges included.
                const int maxW = random(4) == 0 ? s.width : std::max(1, s.width / 8);
                const int maxH = random(4) == 0 ? s.height : std::max(1, s.height / 8);
                const int w = 1 + random(maxW);
                const int h = 1 + random(maxH);
                const int x = random(s.width - w + 1);
                const int y = random(s.height - h + 1);
                if (random(2) == 0) {
                    paint(pixels, s.width, x, y, w, h, std::uint32_t(random(1 << 24)));
                } else {
                    auto noise = busyFrame(w, h, seed);
                    for (int dy = 0; dy < h; ++dy) {
                        std::memcpy(&pixels[std::size_t(y + dy) * row + std::size_t(x) * 4],
                                    &noise[std::size_t(dy) * w * 4], std::size_t(w) * 4);
                    }
                }
                if (random(2) == 0) {
                    damage.push_back({x, y, w, h});
                } else {  // grown, past the frame's edges too
                    const int grow = random(40);
                    damage.push_back({x - grow, y - grow, w + 2 * grow + random(9), h + 2 * grow});
                }
            }
            if (frame % 10 == 9) {  // the whole screen, as a scroll changes it
                pixels = busyFrame(s.width, s.height, seed);
                damage.push_back({0, 0, s.width, s.height});
            }
            if (random(3) == 0) {  // the rolling band and an area that did not change
                damage.push_back({0, random(s.height), s.width, std::max(16, s.height / 16)});
                damage.push_back({random(s.width), random(s.height), 30, 30});
            }
            if (random(6) == 0) {  // dropped before the encoder: carried to the next frame
                carried = damage;
                continue;
            }
            carried.clear();
            const bool told = random(10) != 0;
            auto jpeg =
                encoder.encode(pixels.data(), s.width, s.height, row, told ? &damage : nullptr);
            ASSERT_TRUE(jpeg.has_value());
            TiledJpegEncoder fresh;
            EXPECT_EQ(*jpeg, fresh.encode(pixels.data(), s.width, s.height, row));
        }
    }
}

// Files still on their way to a device while the encoder codes the next frames: none of them
// may change, each is the frame it was made from, and a row of tiles that did not change is
// the very same piece in the next file (it costs no copy).
TEST(TiledJpegEncoder, FilesInFlightKeepTheirBytesAndShareUnchangedRows) {
    const int width = 1440, height = 810;
    const std::size_t row = std::size_t(width) * 4;
    auto pixels = busyFrame(width, height, 3);
    TiledJpegEncoder encoder;
    struct Held {
        JpegFile file;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Held> inFlight;
    std::uint32_t colour = 0x203040;
    for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        std::vector<platform::DirtyRect> damage;
        // A small change in the same rows every frame, and now and then the whole screen.
        paint(pixels, width, 300 + frame * 10, 100, 40, 20, colour += 0x0a0b0c);
        damage.push_back({300 + frame * 10, 100, 40, 20});
        if (frame == 6) {
            pixels = busyFrame(width, height, 99);
            damage.push_back({0, 0, width, height});
        }
        auto file = encoder.encodeFile(pixels.data(), width, height, row,
                                       frame == 0 ? nullptr : &damage);
        ASSERT_TRUE(file.has_value());
        TiledJpegEncoder fresh;
        EXPECT_EQ(file->bytes(), fresh.encode(pixels.data(), width, height, row));
        if (!inFlight.empty() && frame != 6) {
            const auto& before = inFlight.back().file.pieces();
            const auto& now = file->pieces();
            ASSERT_EQ(before.size(), now.size());
            std::size_t shared = 0;
            for (std::size_t i = 0; i < now.size(); ++i) shared += before[i] == now[i] ? 1 : 0;
            EXPECT_EQ(shared, now.size() - 2) << "all but the two rows of tiles the change touches";
        }
        for (const Held& held : inFlight) {
            EXPECT_EQ(held.file.bytes(), held.bytes) << "a file changed after it was made";
        }
        inFlight.push_back({*file, file->bytes()});
        if (inFlight.size() > 3) inFlight.erase(inFlight.begin());  // the oldest was sent
    }
}

TEST(TiledJpegEncoder, ConvertsOnlyWhereToldSoUnreportedChangesWaitForLaterDamage) {
    const int width = 480, height = 64;
    const std::size_t row = std::size_t(width) * 4;
    auto pixels = busyFrame(width, height, 3);
    TiledJpegEncoder encoder;
    const auto first = encoder.encode(pixels.data(), width, height, row);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(encoder.tileCount(), 12u);  // 3 x 4 tiles of 160 x 16

    paint(pixels, width, 300, 40, 4, 4, 0x0000ff);  // the bottom-right tile's row 2, unreported
    const std::vector<platform::DirtyRect> elsewhere{{0, 0, 10, 10}};
    EXPECT_EQ(encoder.encode(pixels.data(), width, height, row, &elsewhere), first);
    EXPECT_EQ(encoder.lastEncodedTiles(), 0u) << "the top-left tile was told but is the same";

    const std::vector<platform::DirtyRect> band{{0, 32, width, 16}};  // the rows the change is in
    const auto healed = encoder.encode(pixels.data(), width, height, row, &band);
    EXPECT_EQ(encoder.lastEncodedTiles(), 1u);
    TiledJpegEncoder fresh;
    EXPECT_EQ(healed, fresh.encode(pixels.data(), width, height, row));

    const std::vector<platform::DirtyRect> nothing;
    EXPECT_EQ(encoder.encode(pixels.data(), width, height, row, &nothing), healed);
}

TEST(TiledJpegEncoder, BaselineWithColoursInPlaceWhateverTheEnvironmentSays) {
    // TurboJPEG would turn these into progressive, arithmetic or other restart
    // settings that the device cannot decode; this encoder fixes its own format.
    setenv("TJ_PROGRESSIVE", "1", 1);
    setenv("TJ_ARITHMETIC", "1", 1);
    setenv("TJ_RESTART", "1", 1);
    setenv("TJ_OPTIMIZE", "1", 1);
    const int width = 64, height = 48;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    paint(pixels, width, 0, 0, width, height, 0x285ac8);  // blue 40, green 90, red 200
    TiledJpegEncoder encoder;
    auto jpeg = encoder.encode(pixels.data(), width, height, std::size_t(width) * 4);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_TRUE(hasHeaderMarker(*jpeg, 0xc0)) << "baseline frame header";
    EXPECT_FALSE(hasHeaderMarker(*jpeg, 0xc2)) << "progressive";
    EXPECT_FALSE(hasHeaderMarker(*jpeg, 0xc9)) << "arithmetic";
    EXPECT_TRUE(hasHeaderMarker(*jpeg, 0xdd)) << "restart interval";
    const Decoded d = decode(*jpeg);
    ASSERT_FALSE(d.rgb.empty());
    const std::size_t centre = (std::size_t(height / 2) * width + width / 2) * 3;
    EXPECT_NEAR(d.rgb[centre], 200, 6);
    EXPECT_NEAR(d.rgb[centre + 1], 90, 6);
    EXPECT_NEAR(d.rgb[centre + 2], 40, 6);
}

TEST(TiledJpegEncoder, PaddedRowsNewSizesAndUnusableInput) {
    TiledJpegEncoder encoder;
    for (auto [width, height] : {std::pair{16, 16}, {333, 10}, {1440, 1000}, {8, 8}}) {
        const std::size_t bytesPerRow = std::size_t(width) * 4 + 64;
        std::vector<std::uint8_t> pixels(bytesPerRow * height, 0x80);
        auto jpeg = encoder.encode(pixels.data(), width, height, bytesPerRow);
        ASSERT_TRUE(jpeg.has_value()) << width << " x " << height;
        EXPECT_EQ(decode(*jpeg).width, width);
    }
    std::vector<std::uint8_t> pixels(64 * 4);
    EXPECT_FALSE(encoder.encode(nullptr, 8, 8, 32));
    EXPECT_FALSE(encoder.encode(pixels.data(), 0, 8, 32));
    EXPECT_FALSE(encoder.encode(pixels.data(), 8, -1, 32));
    EXPECT_FALSE(encoder.encode(pixels.data(), 8, 8, 31));
}

}  // namespace
}  // namespace deskling
