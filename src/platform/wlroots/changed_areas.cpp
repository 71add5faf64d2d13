#include "platform/wlroots/changed_areas.h"

#include <algorithm>
#include <cstring>

namespace deskling::platform::wlroots {

std::vector<frames::PixelRect> changedAreas(const std::uint8_t* current, std::uint8_t* previous,
                                            std::size_t stride,
                                            const std::vector<frames::PixelRect>& boxes) {
    std::vector<frames::PixelRect> areas;
    for (const frames::PixelRect& box : boxes) {
        for (int bandTop = box.y; bandTop < box.y + box.height; bandTop += kChangedBandRows) {
            const int bandEnd = std::min(bandTop + kChangedBandRows, box.y + box.height);
            int x0 = box.x + box.width, x1 = -1, y0 = -1, y1 = -1;
            for (int row = bandTop; row < bandEnd; ++row) {
                const std::size_t offset = std::size_t(row) * stride + std::size_t(box.x) * 4;
                const std::size_t span = std::size_t(box.width) * 4;
                if (std::memcmp(current + offset, previous + offset, span) == 0) {
                    continue;
                }
                // Rows need not be 4-byte aligned: pixels are compared as bytes.
                const std::uint8_t* now = current + offset;
                const std::uint8_t* before = previous + offset;
                auto same = [&](int x) { return std::memcmp(now + x * 4, before + x * 4, 4) == 0; };
                int first = 0, last = box.width - 1;
                while (same(first)) ++first;
                while (same(last)) --last;
                std::memcpy(previous + offset + std::size_t(first) * 4,
                            current + offset + std::size_t(first) * 4,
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
        frames::PixelRect all = areas.front();
        for (const frames::PixelRect& area : areas) {
            all = frames::unite(all, area);
        }
        areas = {all};
    }
    return areas;
}

}  // namespace deskling::platform::wlroots
