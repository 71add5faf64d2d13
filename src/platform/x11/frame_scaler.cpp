#include "platform/x11/frame_scaler.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>

namespace deskling::platform::x11 {

namespace {

// Destination pixels a filter tap away from the mapped change are scaled too.
constexpr int kFilterMargin = 2;

}  // namespace

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    const int x0 = std::min(a.x, b.x);
    const int y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width);
    const int y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

void scaleFrame(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth,
                int sourceHeight, std::uint8_t* destination, std::size_t destinationBytesPerRow,
                int destinationWidth, int destinationHeight) {
    scaleRegion(source, sourceBytesPerRow, sourceWidth, sourceHeight, destination,
                destinationBytesPerRow, destinationWidth, destinationHeight,
                {0, 0, sourceWidth, sourceHeight});
}

void scaleRegion(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth,
                 int sourceHeight, std::uint8_t* destination, std::size_t destinationBytesPerRow,
                 int destinationWidth, int destinationHeight, const PixelRect& changed) {
    const int sx0 = std::clamp(changed.x, 0, sourceWidth);
    const int sy0 = std::clamp(changed.y, 0, sourceHeight);
    const int sx1 = std::clamp(changed.x + changed.width, 0, sourceWidth);
    const int sy1 = std::clamp(changed.y + changed.height, 0, sourceHeight);
    if (sx1 <= sx0 || sy1 <= sy0) {
        return;
    }
    if (sourceWidth == destinationWidth && sourceHeight == destinationHeight) {
        libyuv::ARGBCopy(
            source + std::size_t(sy0) * sourceBytesPerRow + std::size_t(sx0) * 4,
            int(sourceBytesPerRow),
            destination + std::size_t(sy0) * destinationBytesPerRow + std::size_t(sx0) * 4,
            int(destinationBytesPerRow), sx1 - sx0, sy1 - sy0);
        return;
    }
    const auto down = [](long long v, int to, int from) { return int(v * to / from); };
    const auto up = [](long long v, int to, int from) { return int((v * to + from - 1) / from); };
    const int dx0 = std::max(0, down(sx0, destinationWidth, sourceWidth) - kFilterMargin);
    const int dy0 = std::max(0, down(sy0, destinationHeight, sourceHeight) - kFilterMargin);
    const int dx1 =
        std::min(destinationWidth, up(sx1, destinationWidth, sourceWidth) + kFilterMargin);
    const int dy1 =
        std::min(destinationHeight, up(sy1, destinationHeight, sourceHeight) + kFilterMargin);
    libyuv::ARGBScaleClip(source, int(sourceBytesPerRow), sourceWidth, sourceHeight, destination,
                          int(destinationBytesPerRow), destinationWidth, destinationHeight, dx0,
                          dy0, dx1 - dx0, dy1 - dy0, libyuv::kFilterBox);
}

}  // namespace deskling::platform::x11
