#include "platform/x11/cursor_overlay.h"

#include <algorithm>

namespace deskling::platform::x11 {

void drawCursor(std::uint8_t* frame, std::size_t bytesPerRow, int frameWidth, int frameHeight, int originX,
                int originY, const CursorImage& cursor) {
    if (cursor.argb.size() < std::size_t(cursor.width) * std::size_t(cursor.height)) {
        return;
    }
    const int left = cursor.x - originX;
    const int top = cursor.y - originY;
    const int x0 = std::max(0, -left);
    const int y0 = std::max(0, -top);
    const int x1 = std::min(cursor.width, frameWidth - left);
    const int y1 = std::min(cursor.height, frameHeight - top);
    for (int cy = y0; cy < y1; ++cy) {
        std::uint8_t* row = frame + std::size_t(top + cy) * bytesPerRow;
        const std::uint32_t* src = cursor.argb.data() + std::size_t(cy) * std::size_t(cursor.width);
        for (int cx = x0; cx < x1; ++cx) {
            const std::uint32_t p = src[cx];
            const unsigned alpha = p >> 24;
            if (alpha == 0) {
                continue;
            }
            std::uint8_t* d = row + std::size_t(left + cx) * 4;
            const unsigned keep = 255 - alpha;
            // Premultiplied source: out = src + dst * (1 - alpha).
            d[0] = std::uint8_t(std::min(255u, (p & 0xff) + (d[0] * keep + 127) / 255));
            d[1] = std::uint8_t(std::min(255u, ((p >> 8) & 0xff) + (d[1] * keep + 127) / 255));
            d[2] = std::uint8_t(std::min(255u, ((p >> 16) & 0xff) + (d[2] * keep + 127) / 255));
        }
    }
}

}  // namespace deskling::platform::x11
