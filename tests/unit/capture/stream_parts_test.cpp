// The screen streams' shared parts: the buffer pool that bounds frames in flight,
// the cursor drawn over a frame, the scaler and where a picture goes in a frame.
#include "platform/helper_thread.h"
#include "platform/frames/cursor_overlay.h"
#include "platform/frames/frame_scaler.h"
#include "platform/frames/picture_fit.h"
#include "platform/frames/pixel_buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace deskling::platform::frames {
namespace {

TEST(PixelBufferPool, HandsOutAtMostItsCapacityAndTakesBuffersBackWithTheirTags) {
    auto pool = PixelBufferPool::create(8, 4, 3);
    FrameTag* tagA = nullptr;
    FrameTag* tag = nullptr;
    auto a = pool->acquire(tagA);
    auto b = pool->acquire(tag);
    auto c = pool->acquire(tag);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->width, 8);
    EXPECT_EQ(a->height, 4);
    EXPECT_EQ(a->bytesPerRow, 32u);
    EXPECT_EQ(tagA->frame, 0u) << "new memory holds no frame";
    tagA->frame = 41;
    tagA->cursor = {1, 2, 3, 4};
    EXPECT_EQ(pool->acquire(tag), nullptr) << "all busy: the frame is dropped";
    EXPECT_EQ(pool->inUse(), 3);

    std::uint8_t* memory = a->data;
    a.reset();
    auto d = pool->acquire(tag);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->data, memory) << "a returned buffer is handed out again";
    EXPECT_EQ(tag->frame, 41u) << "and still says what it holds";
    EXPECT_EQ(tag->cursor, (PixelRect{1, 2, 3, 4}));
    d->data[31 * 4 + 3] = 1;  // the whole buffer is writable

    // Buffers may outlive every other reference to their pool.
    std::weak_ptr<PixelBufferPool> weakPool = pool;
    pool.reset();
    EXPECT_FALSE(weakPool.expired());
    b.reset();
    c.reset();
    d.reset();
    EXPECT_TRUE(weakPool.expired());
}

TEST(PixelBufferPool, AfterABurstOnlyOneSpareBufferKeepsItsMemory) {
    auto pool = PixelBufferPool::create(64, 64, 3);
    FrameTag* tag = nullptr;
    auto a = pool->acquire(tag);
    auto b = pool->acquire(tag);
    auto c = pool->acquire(tag);
    tag->frame = 7;  // c's
    std::uint8_t* newest = c->data;
    EXPECT_EQ(pool->allocated(), 3);
    a.reset();
    b.reset();
    c.reset();
    EXPECT_EQ(pool->allocated(), 1) << "the burst's extra buffers are given back";
    auto again = pool->acquire(tag);
    EXPECT_EQ(again->data, newest) << "the spare kept is the newest returned";
    EXPECT_EQ(tag->frame, 7u);
}

constexpr int kW = 6;
constexpr int kH = 5;

std::vector<std::uint8_t> whiteFrame() {
    return std::vector<std::uint8_t>(std::size_t(kW) * kH * 4, 0xff);
}

std::uint8_t blueAt(const std::vector<std::uint8_t>& frame, int x, int y) {
    return frame[(std::size_t(y) * kW + x) * 4];
}

CursorImage cursor(int x, int y, int w, int h, std::uint32_t argb) {
    return CursorImage{x, y, w, h, 1, std::vector<std::uint32_t>(std::size_t(w) * h, argb)};
}

TEST(CursorOverlay, BlendsPremultipliedPixelsAndClipsAtEveryEdge) {
    struct Case {
        const char* name;
        CursorImage image;
        int originX;
        int originY;
        int touched;  // pixels of the frame that turn black
    };
    const Case cases[] = {
        {"inside", cursor(1, 1, 2, 2, 0xff000000), 0, 0, 4},
        {"over the top-left corner", cursor(-1, -1, 3, 3, 0xff000000), 0, 0, 4},
        {"over the bottom-right corner", cursor(kW - 1, kH - 2, 4, 4, 0xff000000), 0, 0, 2},
        {"frame offset in root space", cursor(101, 201, 2, 2, 0xff000000), 100, 200, 4},
        {"entirely outside", cursor(kW, 0, 3, 3, 0xff000000), 0, 0, 0},
        {"left of an offset frame", cursor(50, 0, 3, 3, 0xff000000), 100, 0, 0},
        {"fully transparent", cursor(0, 0, 3, 3, 0x00000000), 0, 0, 0},
        {"image shorter than its size", CursorImage{0, 0, 3, 3, 1, {0xff000000}}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto frame = whiteFrame();
        drawCursor(frame.data(), kW * 4, kW, kH, c.originX, c.originY, c.image);
        int black = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                black += blueAt(frame, x, y) == 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(black, c.touched) << c.name;
    }
}

TEST(CursorOverlay, HalfTransparentBlackOverWhiteIsGreyAndColoursKeepTheirChannel) {
    auto frame = whiteFrame();
    drawCursor(frame.data(), kW * 4, kW, kH, 0, 0, cursor(0, 0, 1, 1, 0x80000000));
    EXPECT_NEAR(blueAt(frame, 0, 0), 127, 1);

    std::vector<std::uint8_t> dark(std::size_t(kW) * kH * 4, 0);
    drawCursor(dark.data(), kW * 4, kW, kH, 0, 0, cursor(0, 0, 1, 1, 0xffff0000));  // opaque red
    EXPECT_EQ(dark[0], 0);                                                          // blue
    EXPECT_EQ(dark[1], 0);                                                          // green
    EXPECT_EQ(dark[2], 255);                                                        // red
}

}  // namespace
}  // namespace deskling::platform::frames

namespace deskling::platform::frames {
namespace {

std::vector<std::uint8_t> noise(int width, int height, std::uint32_t seed) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4 +
                                     4096);  // slack for the scaler
    for (auto& byte : pixels) {
        seed = seed * 1664525u + 1013904223u;
        byte = std::uint8_t(seed >> 24);
    }
    return pixels;
}

TEST(FrameScaler, ScalingOnlyTheChangedAreaEqualsScalingEverything) {
    struct Case {
        int sw, sh, dw, dh;
        PixelRect changed;
    };
    const Case cases[] = {
        {1920, 1080, 1440, 810, {700, 300, 37, 21}},
        {1920, 1080, 1440, 810, {0, 0, 5, 3}},           // top-left corner
        {1920, 1080, 1440, 810, {1900, 1070, 20, 10}},   // bottom-right corner
        {2560, 1440, 1440, 810, {1000, 501, 300, 2}},    // more than 1.5x: box filter
        {1080, 1920, 562, 1000, {33, 1500, 1047, 100}},  // portrait
        {5120, 2880, 1440, 810, {2000, 1000, 17, 17}},   // more than 3x
        {1440, 900, 1440, 900, {100, 100, 50, 50}},      // same size: copied
        {1920, 1080, 1440, 810, {-10, 1075, 3000, 90}},  // sticks out: clipped
        // Enlargements, as when a display shrinks below the frame its stream started with:
        // one changed pixel reaches further the larger the factor.
        {800, 600, 1080, 810, {400, 300, 1, 1}},       // 1.35x
        {640, 360, 1440, 810, {321, 17, 2, 3}},        // 2.25x
        {320, 240, 1080, 810, {0, 239, 320, 1}},       // 3.375x, last row
        {100, 100, 810, 810, {50, 50, 1, 1}},          // 8.1x
        {1366, 768, 1440, 810, {683, 384, 1, 1}},      // a little larger
        {1080, 1080, 1440, 1000, {1079, 500, 1, 40}},  // unlike factors across and down
        // Tall enough to be scaled in two halves at once.
        {1920, 1080, 1440, 810, {0, 0, 1920, 1080}},
        {2560, 1440, 1440, 810, {333, 101, 1500, 1001}},
        {1440, 900, 1440, 900, {0, 10, 1440, 700}},
    };
    platform::HelperThread helper;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " +
                     std::to_string(c.dw) + "x" + std::to_string(c.dh));
        auto source = noise(c.sw, c.sh, 7);
        const std::size_t sourceRow = std::size_t(c.sw) * 4;
        const std::size_t destinationRow = std::size_t(c.dw) * 4;
        std::vector<std::uint8_t> kept(destinationRow * c.dh);
        scaleFrame(source.data(), sourceRow, c.sw, c.sh, kept.data(), destinationRow, c.dw, c.dh);
        auto halves = kept;

        // Change the rectangle (clipped to the source), then update only it.
        auto fresh = noise(c.sw, c.sh, 99);
        for (int y = std::max(0, c.changed.y); y < std::min(c.sh, c.changed.y + c.changed.height);
             ++y) {
            for (int x = std::max(0, c.changed.x);
                 x < std::min(c.sw, c.changed.x + c.changed.width); ++x) {
                for (int k = 0; k < 4; ++k) {
                    source[std::size_t(y) * sourceRow + std::size_t(x) * 4 + k] =
                        fresh[std::size_t(y) * sourceRow + std::size_t(x) * 4 + k];
                }
            }
        }
        scaleRegion(source.data(), sourceRow, c.sw, c.sh, kept.data(), destinationRow, c.dw, c.dh,
                    c.changed);
        std::vector<std::uint8_t> whole(destinationRow * c.dh);
        scaleFrame(source.data(), sourceRow, c.sw, c.sh, whole.data(), destinationRow, c.dw, c.dh);
        EXPECT_TRUE(kept == whole) << "the partly updated frame differs from a full scale";
        scaleArea(source.data(), sourceRow, c.sw, c.sh, halves.data(), destinationRow, c.dw, c.dh,
                  scaledArea(c.changed, c.sw, c.sh, c.dw, c.dh), &helper);
        EXPECT_TRUE(halves == whole) << "scaled in two halves, it differs from a full scale";
    }
}

TEST(FrameScaler, UniteCoversBothAndIgnoresEmpty) {
    EXPECT_EQ(unite({10, 20, 5, 5}, {0, 30, 2, 2}), (PixelRect{0, 20, 15, 12}));
    EXPECT_EQ(unite({}, {3, 4, 5, 6}), (PixelRect{3, 4, 5, 6}));
    EXPECT_EQ(unite({3, 4, 5, 6}, {9, 9, 0, 0}), (PixelRect{3, 4, 5, 6}));
}

}  // namespace
}  // namespace deskling::platform::frames

namespace deskling::platform::frames {
namespace {

TEST(PictureFit, KeepsProportionsCentredOnWholeEvenPixels) {
    struct Case {
        int sw, sh, fw, fh;
        PixelRect expected;
    };
    const Case cases[] = {
        {1920, 1080, 1440, 810, {0, 0, 1440, 810}},   // same proportions: no bars
        {3840, 2160, 1440, 810, {0, 0, 1440, 810}},   // same, reduced further
        {1080, 1920, 1440, 810, {492, 0, 456, 810}},  // rotated: 455.6 wide, bars left and right
        {1920, 1920, 1280, 720, {280, 0, 720, 720}},  // square
        {1920, 600, 1280, 720, {0, 160, 1280, 400}},  // wider: bars above and below
        {800, 600, 1440, 810, {180, 0, 1080, 810}},   // smaller than the frame: enlarged
        {1366, 768, 1440, 810, {0, 0, 1440, 810}},    // within a pixel: no bar
        {10000, 10, 1440, 810, {0, 404, 1440, 2}},    // a sliver keeps a visible line
        {100, 100, 101, 51, {25, 0, 51, 51}},         // odd frame: equal whole-pixel bars
        {0, 1080, 1440, 810, {0, 0, 1440, 810}},      // no picture: the frame as it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitPicture(c.sw, c.sh, c.fw, c.fh), c.expected)
            << c.sw << "x" << c.sh << " in " << c.fw << "x" << c.fh;
    }

    // Over many shapes: inside the frame, touching two opposite sides, equal
    // bars, even edges on an even frame, and proportions within the 4-pixel
    // step that equal even bars allow.
    for (int sw : {640, 801, 1080, 1366, 1920, 2560, 3001, 5120}) {
        for (int sh : {480, 599, 768, 1080, 1440, 1920, 2161}) {
            for (auto [fw, fh] : {std::pair{1440, 810}, {1440, 1000}, {1250, 1000}, {562, 1000}}) {
                const PixelRect p = fitPicture(sw, sh, fw, fh);
                SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " in " +
                             std::to_string(fw) + "x" + std::to_string(fh));
                ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.width > 0 && p.height > 0);
                EXPECT_TRUE(p.width == fw || p.height == fh);
                EXPECT_EQ(fw - p.width, 2 * p.x);
                EXPECT_EQ(fh - p.height, 2 * p.y);
                EXPECT_EQ(p.x % 2 + p.y % 2 + p.width % 2 + p.height % 2, 0);
                const double exactWidth = double(sw) * p.height / sh;
                const double exactHeight = double(sh) * p.width / sw;
                EXPECT_TRUE(std::abs(exactWidth - p.width) <= 2.0 ||
                            std::abs(exactHeight - p.height) <= 2.0);
            }
        }
    }
}

}  // namespace
}  // namespace deskling::platform::frames
