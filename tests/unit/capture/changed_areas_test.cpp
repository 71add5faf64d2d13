// What really changed between two pictures, within the compositor's damage boxes.
#include "platform/frames/changed_areas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace deskling::platform::frames {
namespace {


// Two 200 x 150 pictures, rows padded to an odd stride.
struct Pictures {
    static constexpr int width = 200, height = 150;
    static constexpr std::size_t stride = width * 4 + 3;
    std::vector<std::uint8_t> current = std::vector<std::uint8_t>(stride * height, 0x40);
    std::vector<std::uint8_t> previous = current;

    void change(int x, int y, std::uint8_t value = 0x99) {
        std::memset(current.data() + std::size_t(y) * stride + std::size_t(x) * 4, value, 4);
    }
    std::vector<PixelRect> compare(const std::vector<PixelRect>& boxes) {
        return changedAreas(current.data(), stride, previous.data(), stride, boxes);
    }
};

const PixelRect kWhole{0, 0, Pictures::width, Pictures::height};

TEST(ChangedAreas, FindsExactlyWhatDiffersWithinTheBoxes) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> changes;
        std::vector<PixelRect> boxes;
        std::vector<PixelRect> expected;
        bool everyChangeInABox = true;  // then the kept picture is the current one after
    };
    const Case cases[] = {
        {"nothing differs", {}, {kWhole}, {}},
        {"one pixel", {{17, 33}}, {kWhole}, {{17, 33, 1, 1}}},
        {"the last column and row", {{199, 149}}, {kWhole}, {{199, 149, 1, 1}}},
        {"a box narrowed to the columns and rows that differ", {{10, 5}, {30, 9}}, {kWhole},
         {{10, 5, 21, 5}}},
        {"split at the band boundary", {{50, 63}, {50, 64}}, {kWhole},
         {{50, 63, 1, 1}, {50, 64, 1, 1}}},
        {"outside every box: not looked at", {{150, 100}}, {{0, 0, 100, 100}}, {}, false},
        {"two overlapping boxes report it once", {{40, 40}}, {{0, 0, 100, 100}, {30, 30, 50, 50}},
         {{40, 40, 1, 1}}},
    };
    for (const Case& c : cases) {
        Pictures p;
        for (auto [x, y] : c.changes) {
            p.change(x, y);
        }
        EXPECT_EQ(p.compare(c.boxes), c.expected) << c.what;
        // The kept picture is brought up to date where it was compared, and only there.
        EXPECT_EQ(p.previous == p.current, c.everyChangeInABox) << c.what;
    }
}

TEST(ChangedAreas, AComposerPictureWithRowsOfAnotherLengthIsComparedPixelForPixel) {
    // A compositor's buffer pads its rows; the kept picture does not.
    constexpr int width = 40, height = 30;
    constexpr std::size_t bufferStride = width * 4 + 64, keptStride = width * 4;
    std::vector<std::uint8_t> buffer(bufferStride * height, 0x20);
    std::vector<std::uint8_t> kept(keptStride * height, 0x20);
    buffer[7 * bufferStride + 39 * 4 + 2] = 0xee;  // the last pixel of row 7
    buffer[bufferStride - 1] = 0xee;                // padding: never a pixel
    EXPECT_EQ(changedAreas(buffer.data(), bufferStride, kept.data(), keptStride,
                           {{0, 0, width, height}}),
              (std::vector<PixelRect>{{39, 7, 1, 1}}));
    EXPECT_EQ(kept[7 * keptStride + 39 * 4 + 2], 0xee);
}

TEST(ChangedAreas, TheKeptPictureMakesTheSameChangeReportedOnce) {
    Pictures p;
    p.change(5, 5);
    EXPECT_EQ(p.compare({kWhole}).size(), 1u);
    EXPECT_TRUE(p.compare({kWhole}).empty()) << "drawn again unchanged: nothing to send";
}

TEST(ChangedAreas, ManyScatteredChangesBecomeOneBox) {
    Pictures p;
    std::vector<PixelRect> boxes;
    for (int i = 0; i < int(kMaxChangedAreas) + 44; ++i) {
        const int x = i % Pictures::width, y = (i / Pictures::width) * 100;
        boxes.push_back({x, y, 1, 1});
        p.change(x, y);
    }
    const auto areas = p.compare(boxes);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0], (PixelRect{0, 0, 200, 101}));
}

}  // namespace
}  // namespace deskling::platform::frames
