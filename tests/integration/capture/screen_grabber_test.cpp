// The grabber's checked rows on a private Xvfb: read into a room of their own,
// compared with what the frame holds, and copied into place only where they
// differ, with the box around the difference; through MIT-SHM and plain GetImage.
#include "platform/x11/screen_grabber.h"
#include "platform/x11/xcb_connection.h"
#include "x_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace deskling::platform::x11 {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

std::uint32_t pixelAt(const std::uint8_t* frame, int x, int y) {
    std::uint32_t value;
    std::memcpy(&value, frame + (std::size_t(y) * kWidth + std::size_t(x)) * 4, sizeof value);
    return value & 0xffffff;
}

TEST(ScreenGrabberChecks, OnlyRowsThatDifferAreCopiedAndBoxed) {
    testing::PrivateXServer server(kWidth, kHeight);
    ASSERT_TRUE(server.running());
    testing::XPainter painter(server.displayName());
    ASSERT_TRUE(painter.connected());
    for (const bool sharedMemory : {true, false}) {
        SCOPED_TRACE(sharedMemory ? "MIT-SHM" : "GetImage");
        painter.clear();
        painter.fill(0, 0, kWidth, kHeight, 0x304050);
        painter.sync();
        std::string error;
        auto connection = XcbConnection::open(server.displayName(), error);
        ASSERT_TRUE(connection) << error;
        auto grabber = ScreenGrabber::create(*connection, kWidth, kHeight, sharedMemory, error, 16);
        ASSERT_TRUE(grabber) << error;
        EXPECT_EQ(grabber->usesSharedMemory(), sharedMemory);
        ASSERT_NE(grabber->grab(0, 0, kWidth, kHeight), nullptr);
        std::vector<std::uint8_t> kept(grabber->frame(), grabber->frame() + kWidth * kHeight * 4);

        struct Case {
            const char* what;
            int x, y, w, h;               // painted, if w > 0
            ScreenGrabber::Box expected;  // in the checked rows 40..55
        };
        const Case cases[] = {
            {"nothing changed", 0, 0, 0, 0, {}},
            {"inside the rows", 50, 44, 30, 6, {50, 44, 30, 6}},
            {"across their edges", 200, 30, 20, 40, {200, 40, 20, 16}},
            {"outside them", 10, 100, 40, 40, {}},
        };
        std::uint32_t colour = 0xa01020;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.w > 0) {
                painter.fill(c.x, c.y, c.w, c.h, colour += 0x000f00);
                painter.sync();
            }
            ScreenGrabber::Box changed{1, 1, 1, 1};
            ASSERT_TRUE(grabber->grabRowSpans(0, 0, kWidth, kHeight, {}, {40, 16}, changed));
            EXPECT_EQ(changed.x, c.expected.x);
            EXPECT_EQ(changed.y, c.expected.y);
            EXPECT_EQ(changed.width, c.expected.width);
            EXPECT_EQ(changed.height, c.expected.height);
            // The frame holds the screen in the checked rows, and nothing else moved.
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; x += 7) {
                    const bool inBox = x >= changed.x && x < changed.x + changed.width &&
                                       y >= changed.y && y < changed.y + changed.height;
                    const bool painted = c.w > 0 && x >= c.x && x < c.x + c.w && y >= c.y &&
                                         y < c.y + c.h && y >= 40 && y < 56;
                    const std::uint32_t expected = painted ? colour : pixelAt(kept.data(), x, y);
                    ASSERT_EQ(pixelAt(grabber->frame(), x, y), expected)
                        << "at " << x << "," << y << (inBox ? " (in the box)" : "");
                }
            }
            std::memcpy(kept.data(), grabber->frame(), kept.size());
        }
        // Rows read into place in the same round trip are read as before.
        painter.fill(0, 120, kWidth, 10, 0x00ff00);
        painter.sync();
        ScreenGrabber::Box changed;
        ASSERT_TRUE(grabber->grabRowSpans(0, 0, kWidth, kHeight, {{118, 14}}, {40, 16}, changed));
        EXPECT_EQ(pixelAt(grabber->frame(), 5, 125), 0x00ff00u);
        EXPECT_EQ(changed.width, 0);
        // Checked rows inside a span arrive with it, as part of the span's change.
        painter.fill(60, 44, 10, 4, 0x0000ff);
        painter.sync();
        ASSERT_TRUE(grabber->grabRowSpans(0, 0, kWidth, kHeight, {{30, 40}}, {40, 16}, changed));
        EXPECT_EQ(pixelAt(grabber->frame(), 65, 45), 0x0000ffu);
        EXPECT_EQ(changed.width, 0);
    }
}

TEST(ScreenGrabberChecks, RectanglesAreCopiedExactlyAndTheRestOfTheirRowsStays) {
    testing::PrivateXServer server(kWidth, kHeight);
    ASSERT_TRUE(server.running());
    testing::XPainter painter(server.displayName());
    ASSERT_TRUE(painter.connected());
    painter.fill(0, 0, kWidth, kHeight, 0x304050);
    painter.sync();
    std::string error;
    auto connection = XcbConnection::open(server.displayName(), error);
    ASSERT_TRUE(connection) << error;
    auto plain = ScreenGrabber::create(*connection, kWidth, kHeight, false, error, 16);
    ASSERT_TRUE(plain) << error;
    EXPECT_FALSE(plain->copiesRectangles(kWidth, kHeight)) << "only through shared memory";
    auto grabber = ScreenGrabber::create(*connection, kWidth, kHeight, true, error, 16);
    ASSERT_TRUE(grabber) << error;
    ASSERT_TRUE(grabber->copiesRectangles(kWidth, kHeight)) << "Xvfb offers shared pixmaps";
    EXPECT_FALSE(grabber->copiesRectangles(kWidth + 1, kHeight)) << "larger than the segment";
    ASSERT_NE(grabber->grab(0, 0, kWidth, kHeight), nullptr);

    // Three changes in the same rows, one of them asked for, and one in the checked rows.
    painter.fill(10, 100, 30, 20, 0xff0000);
    painter.fill(100, 100, 30, 20, 0x00ff00);  // asked for
    painter.fill(250, 110, 30, 20, 0x0000ff);
    painter.fill(200, 42, 8, 4, 0xffff00);  // in the checked rows 40..55
    painter.sync();
    ScreenGrabber::Box changed;
    ASSERT_TRUE(
        grabber->grabRectangles(0, 0, kWidth, kHeight, {{100, 100, 30, 20}}, {40, 16}, changed));
    EXPECT_EQ(pixelAt(grabber->frame(), 100, 100), 0x00ff00u);
    EXPECT_EQ(pixelAt(grabber->frame(), 129, 119), 0x00ff00u);
    EXPECT_EQ(pixelAt(grabber->frame(), 99, 100), 0x304050u);
    EXPECT_EQ(pixelAt(grabber->frame(), 20, 110), 0x304050u) << "beside it, not asked for";
    EXPECT_EQ(pixelAt(grabber->frame(), 260, 115), 0x304050u) << "beside it, not asked for";
    EXPECT_EQ(pixelAt(grabber->frame(), 203, 43), 0xffff00u);
    EXPECT_EQ(changed.x, 200);
    EXPECT_EQ(changed.y, 42);
    EXPECT_EQ(changed.width, 8);
    EXPECT_EQ(changed.height, 4);

    // Without checked rows, and refusals that read nothing.
    ASSERT_TRUE(grabber->grabRectangles(0, 0, kWidth, kHeight, {{0, 100, 60, 30}}, {}, changed));
    EXPECT_EQ(pixelAt(grabber->frame(), 20, 110), 0xff0000u);
    EXPECT_EQ(changed.width, 0);
    EXPECT_FALSE(grabber->grabRectangles(0, 0, kWidth, kHeight, {{300, 0, 30, 10}}, {}, changed))
        << "past the right edge";
    EXPECT_FALSE(grabber->grabRectangles(0, 0, kWidth, kHeight - 1, {{0, 0, 10, 10}}, {}, changed))
        << "a size the pixmap was not made for";
    EXPECT_EQ(pixelAt(grabber->frame(), 260, 115), 0x304050u);
}

}  // namespace
}  // namespace deskling::platform::x11
