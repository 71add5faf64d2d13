// Finding what changed between two pictures, for buffers that come without damage.
#include "platform/mutter/picture_diff.h"

#include <gtest/gtest.h>

#include <vector>

namespace deskling {
namespace {

using platform::frames::PixelRect;
using platform::mutter::changedRegions;

// Pictures of 32 x 16 pixels, the kept one with rows padded as buffers may be.
struct Pictures {
    static constexpr int width = 32;
    static constexpr int height = 16;
    static constexpr std::size_t keptStride = width * 4;
    static constexpr std::size_t nextStride = width * 4 + 64;
    std::vector<std::uint8_t> kept = std::vector<std::uint8_t>(keptStride * height, 0x40);
    std::vector<std::uint8_t> next = std::vector<std::uint8_t>(nextStride * height, 0x40);

    void change(int x, int y) { next[std::size_t(y) * nextStride + std::size_t(x) * 4 + 1] ^= 0xff; }
    std::vector<PixelRect> diff(std::size_t maxRegions = 16) const {
        return changedRegions(kept.data(), keptStride, next.data(), nextStride, width, height,
                              maxRegions);
    }
};

TEST(PictureDiff, FindsWhatChangedAndNothingElse) {
    Pictures p;
    EXPECT_TRUE(p.diff().empty()) << "the same picture";
    p.change(0, 0);     // a corner
    p.change(31, 15);   // the other corner
    p.change(5, 7);     // two changed rows together make one run
    p.change(20, 8);
    const std::vector<PixelRect> expected{{0, 0, 1, 1}, {5, 7, 16, 2}, {31, 15, 1, 1}};
    EXPECT_EQ(p.diff(), expected);
}

TEST(PictureDiff, RunsPastTheLimitGrowTheLastRegion) {
    Pictures p;
    for (int y = 0; y < 16; y += 2) p.change(y, y);  // eight separate runs
    const auto regions = p.diff(3);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0], (PixelRect{0, 0, 1, 1}));
    EXPECT_EQ(regions[1], (PixelRect{2, 2, 1, 1}));
    EXPECT_EQ(regions[2], (PixelRect{4, 4, 11, 11}));
}

}  // namespace
}  // namespace deskling
