// Frames composed as Y'CbCr 4:2:0 planes against the same frames composed as
// BGRA: the planes must be the BGRA frame converted (padding included), or the
// display converted and reduced where the frame is three quarters of it, the
// damage must cover every pixel that changed, and the encoder coding only the
// damaged tiles of the planes must give the bytes of a whole BGRA encode.
#include "capture/tiled_jpeg_encoder.h"
#include "platform/frames/frame_composer.h"

#include <gtest/gtest.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace deskling {
namespace {

using platform::DirtyRect;
using platform::PixelBuffer;
using platform::PixelFormat;
using platform::frames::CursorImage;
using platform::frames::FrameComposer;
using platform::frames::PixelRect;

struct Random {
    std::uint32_t seed;
    int below(int n) {
        seed = seed * 1664525u + 1013904223u;
        return n > 0 ? int((seed >> 8) % std::uint32_t(n)) : 0;
    }
};

// The display's picture, with room past its last row as the composer asks.
struct Display {
    int width, height;
    std::vector<std::uint8_t> pixels;
    Display(int w, int h, Random& random)
        : width(w), height(h), pixels(std::size_t(w) * h * 4 + 64) {
        for (std::size_t i = 0; i + 64 < pixels.size(); ++i) {
            pixels[i] = std::uint8_t(i % 4 == 3 ? 255 : random.below(256));
        }
    }
    [[nodiscard]] std::size_t bytesPerRow() const { return std::size_t(width) * 4; }
    // A flat area or noise, edges included.
    PixelRect change(Random& random) {
        const int w = 1 + random.below(random.below(4) == 0 ? width : width / 6);
        const int h = 1 + random.below(random.below(4) == 0 ? height : height / 6);
        const PixelRect area{random.below(width - w + 1), random.below(height - h + 1), w, h};
        const bool flat = random.below(2) == 0;
        const std::uint8_t colour[3] = {std::uint8_t(random.below(256)),
                                        std::uint8_t(random.below(256)),
                                        std::uint8_t(random.below(256))};
        for (int y = area.y; y < area.y + area.height; ++y) {
            for (int x = area.x; x < area.x + area.width; ++x) {
                std::uint8_t* p = &pixels[std::size_t(y) * bytesPerRow() + std::size_t(x) * 4];
                for (int c = 0; c < 3; ++c) {
                    p[c] = flat ? colour[c] : std::uint8_t(random.below(256));
                }
            }
        }
        return area;
    }
};

// The BGRA frame converted as the encoder converts it, padded to whole 16 x 16 blocks.
struct Planes {
    int stride, rows;
    std::vector<std::uint8_t> luma, cb, cr;
};

// The padding repeats the last column and row.
void padded(Planes& p, int width, int height) {
    const auto pad = [](std::vector<std::uint8_t>& plane, int stride, int w, int h, int rows) {
        for (int y = 0; y < h; ++y) {
            std::memset(&plane[std::size_t(y) * stride + w], plane[std::size_t(y) * stride + w - 1],
                        std::size_t(stride - w));
        }
        for (int y = h; y < rows; ++y) {
            std::memcpy(&plane[std::size_t(y) * stride], &plane[std::size_t(h - 1) * stride],
                        std::size_t(stride));
        }
    };
    pad(p.luma, p.stride, width, height, p.rows);
    pad(p.cb, p.stride / 2, (width + 1) / 2, (height + 1) / 2, p.rows / 2);
    pad(p.cr, p.stride / 2, (width + 1) / 2, (height + 1) / 2, p.rows / 2);
}

Planes converted(const PixelBuffer& bgra) {
    Planes p;
    p.stride = (bgra.width + 15) / 16 * 16;
    p.rows = (bgra.height + 15) / 16 * 16;
    p.luma.assign(std::size_t(p.stride) * p.rows, 0);
    p.cb.assign(p.luma.size() / 4, 0);
    p.cr.assign(p.luma.size() / 4, 0);
    libyuv::ARGBToJ420(bgra.data, int(bgra.bytesPerRow), p.luma.data(), p.stride, p.cb.data(),
                       p.stride / 2, p.cr.data(), p.stride / 2, bgra.width, bgra.height);
    padded(p, bgra.width, bgra.height);
    return p;
}

// A frame of exactly three quarters of the display, as the planes are reduced: the display
// with the cursor drawn in at its scale, converted, and each plane reduced whole.
Planes reduced(const Display& display, const std::optional<CursorImage>& cursor, int width,
               int height) {
    std::vector<std::uint8_t> bgra = display.pixels;
    if (cursor) {
        platform::frames::drawCursor(bgra.data(), display.bytesPerRow(), display.width,
                                     display.height, 0, 0, *cursor);
    }
    PixelBuffer whole;
    whole.width = display.width;
    whole.height = display.height;
    whole.bytesPerRow = display.bytesPerRow();
    whole.data = bgra.data();
    const Planes source = converted(whole);
    Planes p;
    p.stride = (width + 15) / 16 * 16;
    p.rows = (height + 15) / 16 * 16;
    p.luma.assign(std::size_t(p.stride) * p.rows, 0);
    p.cb.assign(p.luma.size() / 4, 0);
    p.cr.assign(p.luma.size() / 4, 0);
    libyuv::I420Scale(source.luma.data(), source.stride, source.cb.data(), source.stride / 2,
                      source.cr.data(), source.stride / 2, display.width, display.height,
                      p.luma.data(), p.stride, p.cb.data(), p.stride / 2, p.cr.data(), p.stride / 2,
                      width, height, libyuv::kFilterBox);
    padded(p, width, height);
    return p;
}

Planes copied(const PixelBuffer& planar) {
    Planes p;
    p.stride = int(planar.bytesPerRow);
    p.rows = (planar.height + 15) / 16 * 16;
    p.luma.assign(planar.data, planar.data + std::size_t(p.stride) * p.rows);
    p.cb.assign(planar.cb, planar.cb + std::size_t(planar.chromaBytesPerRow) * p.rows / 2);
    p.cr.assign(planar.cr, planar.cr + std::size_t(planar.chromaBytesPerRow) * p.rows / 2);
    return p;
}

bool covered(const std::vector<DirtyRect>& damage, int x0, int y0, int x1, int y1) {
    for (const DirtyRect& r : damage) {
        if (r.x < x1 && x0 < r.x + r.width && r.y < y1 && y0 < r.y + r.height) return true;
    }
    return false;
}

// Every pixel of the picture (not the padding) that differs lies in the damage.
void expectDamageCovers(const Planes& before, const Planes& after, int width, int height,
                        const std::vector<DirtyRect>& damage) {
    int missed = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * before.stride + x;
            if (before.luma[i] != after.luma[i] && !covered(damage, x, y, x + 1, y + 1)) ++missed;
        }
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        for (int x = 0; x < (width + 1) / 2; ++x) {
            const std::size_t i = std::size_t(y) * before.stride / 2 + x;
            if ((before.cb[i] != after.cb[i] || before.cr[i] != after.cr[i]) &&
                !covered(damage, 2 * x, 2 * y, 2 * x + 2, 2 * y + 2)) {
                ++missed;
            }
        }
    }
    EXPECT_EQ(missed, 0) << "changed samples outside the damage";
}

CursorImage randomCursor(Random& random, const Display& display) {
    CursorImage cursor;
    cursor.width = 6 + random.below(20);
    cursor.height = 6 + random.below(24);
    cursor.x = random.below(display.width + 20) - 10;
    cursor.y = random.below(display.height + 20) - 10;
    cursor.argb.resize(std::size_t(cursor.width) * cursor.height);
    for (std::uint32_t& p : cursor.argb) {
        const std::uint32_t alpha = std::uint32_t(random.below(3)) * 127;  // clear, half, solid
        const std::uint32_t grey = alpha == 0 ? 0 : std::uint32_t(random.below(int(alpha) + 1));
        p = (alpha << 24) | (grey << 16) | (grey << 8) | grey;
    }
    return cursor;
}

struct Case {
    int displayWidth, displayHeight, frameWidth, frameHeight;
    [[nodiscard]] platform::StreamConfiguration configuration(int queueDepth,
                                                              PixelFormat format) const {
        platform::StreamConfiguration configuration;
        configuration.width = frameWidth;
        configuration.height = frameHeight;
        configuration.queueDepth = queueDepth;
        configuration.pixelFormat = format;
        return configuration;
    }
};

TEST(PlanarFrames, PlanesAreTheBgraFrameConvertedAndTheDamageCoversEveryChange) {
    // Scaled down; the same size; a short last MCU row and an odd tile column;
    // exactly three quarters, where the planes are reduced instead; each with the
    // display resized (bars) part of the way.
    for (const Case c : {Case{400, 300, 300, 226}, Case{250, 90, 250, 90}, Case{333, 200, 218, 132},
                         Case{416, 256, 312, 192}}) {
        SCOPED_TRACE(std::to_string(c.displayWidth) + "x" + std::to_string(c.displayHeight) +
                     " -> " + std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight));
        Random random{20261213};
        Display display(c.displayWidth, c.displayHeight, random);
        FrameComposer bgra(c.configuration(3, PixelFormat::bgra), display.width, display.height);
        FrameComposer planar(c.configuration(3, PixelFormat::ycbcr420), display.width,
                             display.height);
        TiledJpegEncoder encoder;
        std::deque<platform::SampleBuffer> held;  // frames still "in flight"
        std::optional<Planes> previous;
        for (int frame = 0; frame < 70; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            if (frame == 40) {  // the display changes size: frames keep theirs, with bars
                display = Display(c.displayWidth * 3 / 4, c.displayHeight, random);
                bgra.resize(display.width, display.height);
                planar.resize(display.width, display.height);
            }
            std::vector<PixelRect> regions;
            for (int i = random.below(3); i > 0; --i) {
                regions.push_back(display.change(random));
            }
            if (random.below(3) == 0) {  // a band read again: usually unchanged
                const int band = std::max(16, display.height / 16);
                regions.push_back(
                    {0, random.below(display.height - band + 1), display.width, band});
            }
            std::optional<CursorImage> cursor;
            if (random.below(5) != 0) cursor = randomCursor(random, display);
            ASSERT_TRUE(bgra.acquire());
            ASSERT_TRUE(planar.acquire());
            const auto a =
                bgra.compose(display.pixels.data(), display.bytesPerRow(), regions, cursor);
            const auto b =
                planar.compose(display.pixels.data(), display.bytesPerRow(), regions, cursor);
            ASSERT_EQ(b.imageBuffer->format, PixelFormat::ycbcr420);
            const bool reducedPlanes =
                4 * c.frameWidth == 3 * display.width && 4 * c.frameHeight == 3 * display.height;
            const Planes expected = reducedPlanes
                                        ? reduced(display, cursor, c.frameWidth, c.frameHeight)
                                        : converted(*a.imageBuffer);
            const Planes actual = copied(*b.imageBuffer);
            ASSERT_EQ(actual.luma, expected.luma);
            ASSERT_EQ(actual.cb, expected.cb);
            ASSERT_EQ(actual.cr, expected.cr);
            if (previous && b.dirtyRects) {
                expectDamageCovers(*previous, actual, c.frameWidth, c.frameHeight, *b.dirtyRects);
            }
            previous = actual;
            // Only the damaged tiles coded, yet the bytes of a whole encode.
            auto jpeg = encoder.encode(*b.imageBuffer, b.dirtyRects ? &*b.dirtyRects : nullptr);
            ASSERT_TRUE(jpeg.has_value());
            TiledJpegEncoder fresh;
            ASSERT_EQ(*jpeg, fresh.encode(reducedPlanes ? *b.imageBuffer : *a.imageBuffer));
            // Keep a few frames a while, so buffers come back holding older frames.
            held.push_back(b);
            held.push_back(a);
            while (held.size() > std::size_t(2 * random.below(3))) held.pop_front();
        }
    }
}

// The rows of the frame's picture whose samples differ, as [first, end); a chroma row
// counts for its two rows.
std::pair<int, int> differingRows(const Planes& a, const Planes& b, int width, int height) {
    int first = height, end = 0;
    for (int y = 0; y < height; ++y) {
        const std::size_t luma = std::size_t(y) * a.stride;
        const std::size_t chroma = std::size_t(y / 2) * a.stride / 2;
        const int chromaWidth = (width + 1) / 2;
        if (std::memcmp(&a.luma[luma], &b.luma[luma], std::size_t(width)) != 0 ||
            std::memcmp(&a.cb[chroma], &b.cb[chroma], std::size_t(chromaWidth)) != 0 ||
            std::memcmp(&a.cr[chroma], &b.cr[chroma], std::size_t(chromaWidth)) != 0) {
            first = std::min(first, y);
            end = y + 1;
        }
    }
    return {first, end};
}

TEST(PlanarFrames, TheDamageEndsWhereThePicturesRowsStopChanging) {
    // A wide moving picture: its rows are taken as changed without comparing them, but
    // the rows the filter adds around it seldom change, and every damaged row below the
    // last changed one would cost the encoder a row of tiles. Scaled through BGRA, and
    // reduced as planes.
    for (const Case c : {Case{400, 300, 300, 226}, Case{416, 256, 312, 192}}) {
        SCOPED_TRACE(std::to_string(c.displayWidth) + "x" + std::to_string(c.displayHeight));
        Random random{7};
        Display display(c.displayWidth, c.displayHeight, random);
        FrameComposer composer(c.configuration(1, PixelFormat::ycbcr420), display.width,
                               display.height);
        ASSERT_TRUE(composer.acquire());
        const Planes before = copied(*composer
                                          .compose(display.pixels.data(), display.bytesPerRow(),
                                                   {{0, 0, display.width, display.height}}, {})
                                          .imageBuffer);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            // Noise over the whole width, from a row somewhere in the upper half.
            const int top = display.height / 8 + random.below(display.height / 4);
            const PixelRect area{0, top, display.width, display.height / 2};
            Display moved = display;
            for (int y = area.y; y < area.y + area.height; ++y) {
                for (int x = 0; x < display.width * 4; ++x) {
                    if (x % 4 != 3) {
                        moved.pixels[std::size_t(y) * display.bytesPerRow() + x] =
                            std::uint8_t(random.below(256));
                    }
                }
            }
            // The same composer each time, back at the first picture before the change.
            ASSERT_TRUE(composer.acquire());
            composer.compose(display.pixels.data(), display.bytesPerRow(),
                             {{0, 0, display.width, display.height}}, {});
            ASSERT_TRUE(composer.acquire());
            const auto sample =
                composer.compose(moved.pixels.data(), moved.bytesPerRow(), {area}, {});
            ASSERT_TRUE(sample.dirtyRects.has_value());
            const auto [first, end] =
                differingRows(before, copied(*sample.imageBuffer), c.frameWidth, c.frameHeight);
            ASSERT_LT(first, end);
            int damagedFirst = c.frameHeight, damagedEnd = 0;
            for (const DirtyRect& r : *sample.dirtyRects) {
                damagedFirst = std::min(damagedFirst, r.y);
                damagedEnd = std::max(damagedEnd, r.y + r.height);
            }
            // Even edges: a chroma sample covers two rows.
            EXPECT_EQ(damagedFirst, first & ~1);
            EXPECT_EQ(damagedEnd, (end + 1) & ~1);
        }
    }
}

TEST(PlanarFrames, TheEncoderRefusesPlanesItCannotCode) {
    std::vector<std::uint8_t> memory(64 * 48 * 2, 128);
    const PixelBuffer good{40,
                           30,
                           48,
                           PixelFormat::ycbcr420,
                           memory.data(),
                           memory.data() + 48 * 32,
                           memory.data() + 48 * 40,
                           24};
    EXPECT_TRUE(TiledJpegEncoder().encode(good).has_value());
    struct Bad {
        const char* why;
        PixelBuffer buffer;
    };
    std::vector<Bad> bad = {{"no chroma", good},
                            {"short rows", good},
                            {"short chroma rows", good},
                            {"no size", good},
                            {"unknown format", good}};
    bad[0].buffer.cr = nullptr;
    bad[1].buffer.bytesPerRow = 40;  // not padded to whole blocks
    bad[2].buffer.chromaBytesPerRow = 20;
    bad[3].buffer.width = 0;
    bad[4].buffer.format = static_cast<PixelFormat>(0x32767579);
    for (const Bad& b : bad) {
        EXPECT_FALSE(TiledJpegEncoder().encode(b.buffer).has_value()) << b.why;
    }
}

}  // namespace
}  // namespace deskling
