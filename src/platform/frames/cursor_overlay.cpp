#include "platform/frames/cursor_overlay.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>

namespace deskling::platform::frames {

void drawCursor(std::uint8_t* frame, std::size_t bytesPerRow, int frameWidth, int frameHeight,
                int originX, int originY, const CursorImage& cursor) {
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

CursorImage cursorInFrame(const CursorImage& cursor, int originX, int originY, int sourceWidth,
                          int sourceHeight, int destinationWidth, int destinationHeight) {
    CursorImage result = cursor;
    result.x -= originX;
    result.y -= originY;
    if ((sourceWidth == destinationWidth && sourceHeight == destinationHeight) ||
        sourceWidth <= 0 || sourceHeight <= 0 || cursor.width <= 0 || cursor.height <= 0 ||
        cursor.argb.size() < std::size_t(cursor.width) * std::size_t(cursor.height)) {
        return result;
    }
    const double sx = double(destinationWidth) / sourceWidth;
    const double sy = double(destinationHeight) / sourceHeight;
    result.x = int(std::floor(result.x * sx));
    result.y = int(std::floor(result.y * sy));
    result.width = std::max(1, int(std::lround(cursor.width * sx)));
    result.height = std::max(1, int(std::lround(cursor.height * sy)));
    // The scaler may read a little past the source: give it room.
    std::vector<std::uint32_t> source(cursor.argb.begin(),
                                      cursor.argb.begin() + cursor.width * cursor.height);
    source.resize(source.size() + 64, 0);
    result.argb.assign(std::size_t(result.width) * std::size_t(result.height), 0);
    libyuv::ARGBScale(reinterpret_cast<const std::uint8_t*>(source.data()), cursor.width * 4,
                      cursor.width, cursor.height,
                      reinterpret_cast<std::uint8_t*>(result.argb.data()), result.width * 4,
                      result.width, result.height, libyuv::kFilterBox);
    return result;
}

}  // namespace deskling::platform::frames
