#include "platform/mutter/picture_diff.h"

#include <algorithm>
#include <cstring>

namespace deskling::platform::mutter {

std::vector<frames::PixelRect> changedRegions(const std::uint8_t* kept, std::size_t keptStride,
                                              const std::uint8_t* next, std::size_t nextStride,
                                              int width, int height, std::size_t maxRegions) {
    std::vector<frames::PixelRect> regions;
    const std::size_t rowBytes = std::size_t(width) * 4;
    const auto pixel = [](const std::uint8_t* row, int x) {
        std::uint32_t value;
        std::memcpy(&value, row + std::size_t(x) * 4, 4);
        return value;
    };
    frames::PixelRect run;  // the run of changed rows being gathered
    const auto closeRun = [&] {
        if (run.empty()) return;
        if (regions.size() < std::max<std::size_t>(maxRegions, 1)) {
            regions.push_back(run);
        } else {
            regions.back() = frames::unite(regions.back(), run);  // past the limit: grow the last
        }
        run = {};
    };
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* a = kept + std::size_t(y) * keptStride;
        const std::uint8_t* b = next + std::size_t(y) * nextStride;
        if (std::memcmp(a, b, rowBytes) == 0) {
            closeRun();
            continue;
        }
        int left = 0;
        while (pixel(a, left) == pixel(b, left)) ++left;
        int right = width - 1;
        while (pixel(a, right) == pixel(b, right)) --right;
        const frames::PixelRect row{left, y, right - left + 1, 1};
        run = run.empty() ? row : frames::unite(run, row);
    }
    closeRun();
    return regions;
}

}  // namespace deskling::platform::mutter
