#include "platform/frames/changed_areas.h"

#include <algorithm>
#include <cstring>

namespace deskling::platform::frames {

std::vector<PixelRect> changedAreas(const std::uint8_t* current, std::size_t currentStride,
                                    std::uint8_t* previous, std::size_t previousStride,
                                    const std::vector<PixelRect>& boxes) {
    std::vector<PixelRect> areas;
    for (const PixelRect& box : boxes) {
        for (int bandTop = box.y; bandTop < box.y + box.height; bandTop += kChangedBandRows) {
            const int bandEnd = std::min(bandTop + kChangedBandRows, box.y + box.height);
            int x0 = box.x + box.width, x1 = -1, y0 = -1, y1 = -1;
            for (int row = bandTop; row < bandEnd; ++row) {
                const std::size_t column = std::size_t(box.x) * 4;
                const std::uint8_t* now = current + std::size_t(row) * currentStride + column;
                std::uint8_t* before = previous + std::size_t(row) * previousStride + column;
                const std::size_t span = std::size_t(box.width) * 4;
                if (std::memcmp(now, before, span) == 0) {
                    continue;
                }
                // Rows need not be 4-byte aligned: pixels are compared as bytes.
                auto same = [&](int x) { return std::memcmp(now + x * 4, before + x * 4, 4) == 0; };
                int first = 0, last = box.width - 1;
                while (same(first)) ++first;
                while (same(last)) --last;
                std::memcpy(before + std::size_t(first) * 4, now + std::size_t(first) * 4,
                            std::size_t(last - first + 1) * 4);
                x0 = std::min(x0, box.x + first);
                x1 = std::max(x1, box.x + last);
                y0 = y0 < 0 ? row : y0;
                y1 = row;
            }
            if (x1 >= 0) {
                areas.push_back({x0, y0, x1 - x0 + 1, y1 - y0 + 1});
            }
        }
    }
    if (areas.size() > kMaxChangedAreas) {
        PixelRect all = areas.front();
        for (const PixelRect& area : areas) {
            all = unite(all, area);
        }
        areas = {all};
    }
    return areas;
}

}  // namespace deskling::platform::frames
