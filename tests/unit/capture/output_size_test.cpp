#include "capture/output_size.h"

#include <gtest/gtest.h>

namespace deskling {
namespace {

struct SizeCase {
    int width;
    int height;
    FrameSize expected;
};

TEST(OutputSize, FitsIntoPhoneFrameNeverEnlargesAndStaysEven) {
    const SizeCase cases[] = {
        {1440, 900, {1440, 900}},  // exact fit
        {1512, 982, {1440, 934}},  // 935 rounds down to even
        {1920, 1080, {1440, 810}},
        {2560, 1440, {1440, 810}},
        {1024, 768, {1024, 768}},    // smaller: own size
        {1080, 1920, {562, 1000}},   // portrait: height bound
        {1025, 767, {1024, 766}},    // small with odd sides
        {1600, 1200, {1332, 1000}},  // 1333.33 truncates, then even
        {3, 3, {2, 2}},
        {1, 1, {2, 2}},        // at least 2
        {5000, 2, {1440, 2}},  // 0.57 truncates to 0, raised to 2
        {0, 0, {2, 2}},        // nonsense in, still a usable size
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(outputSize(c.width, c.height), c.expected) << c.width << " x " << c.height;
    }
}

}  // namespace
}  // namespace deskling
