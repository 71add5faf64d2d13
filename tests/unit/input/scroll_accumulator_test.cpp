#include "platform/keys/scroll_accumulator.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace deskling::platform {
namespace {

std::int64_t feed(ScrollAccumulator& accumulator, const std::vector<std::int64_t>& deltas) {
    std::int64_t clicks = 0;
    for (std::int64_t delta : deltas) {
        clicks += accumulator.add(delta);
    }
    return clicks;
}

TEST(ScrollAccumulator, SmallSlicesAddUpToWholeClicksAndCarryTheRest) {
    constexpr std::int64_t step = ScrollAccumulator::kPixelsPerClick;
    ScrollAccumulator accumulator;
    // 3.5 clicks' worth in 8-pixel slices (21 slices).
    const std::vector<std::int64_t> slices(step * 7 / 2 / 8, 8);
    EXPECT_EQ(feed(accumulator, slices), 3);
    EXPECT_EQ(accumulator.carried(), step / 2);
    EXPECT_EQ(accumulator.add(step / 2), 1) << "the carried half completes a click";
    EXPECT_EQ(accumulator.carried(), 0);
}

TEST(ScrollAccumulator, Cases) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> deltas;
        std::int64_t clicks;
        std::int64_t carried;
    } cases[] = {
        {"nothing", {0}, 0, 0},
        {"below one click", {47}, 0, 47},
        {"exactly one", {48}, 1, 0},
        {"downwards", {-100}, -2, -4},
        {"one big delta", {48 * 10 + 5}, 10, 5},
        {"reversal drops the carry", {40, -10}, 0, -10},
        {"reversal then a click", {40, -50}, -1, -2},
        {"same direction keeps it", {40, 10}, 1, 2},
        {"capped", {48 * 1000}, ScrollAccumulator::kMaxClicksPerDelta, 0},
        {"capped downwards", {std::numeric_limits<std::int32_t>::min()},
         -ScrollAccumulator::kMaxClicksPerDelta, 0},
    };
    for (const Case& c : cases) {
        ScrollAccumulator accumulator;
        EXPECT_EQ(feed(accumulator, c.deltas), c.clicks) << c.name;
        EXPECT_EQ(accumulator.carried(), c.carried) << c.name;
    }
}

TEST(ScrollAccumulator, WholeUnitsPassStraightThroughAtOneUnitPerClick) {
    ScrollAccumulator lines(1);
    EXPECT_EQ(lines.add(3), 3);
    EXPECT_EQ(lines.add(-2), -2);
    EXPECT_EQ(lines.carried(), 0);
}

}  // namespace
}  // namespace deskling::platform
