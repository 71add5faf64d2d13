#include "platform/frames/frame_scaler.h"

#include "platform/helper_thread.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <utility>

namespace deskling::platform::frames {

namespace {

// Destination pixels a filter tap away from the mapped change are scaled too.
constexpr int kFilterMargin = 2;

// The destination pixels [first, second) along one axis that can depend on
// source pixels [from, to) when `sourceSize` pixels are scaled to
// `destinationSize`.
std::pair<int, int> reach(int from, int to, int sourceSize, int destinationSize) {
    const long long s = sourceSize;
    const long long d = destinationSize;
    long long first = 0;
    long long end = 0;
    if (d > s && s > 1) {
        // Enlarging, libyuv's bilinear filter puts the ends on the ends:
        // destination pixel i samples source position i * (s - 1) / (d - 1)
        // and blends the two source pixels around it.
        first = from > 0 ? (from - 1) * (d - 1) / (s - 1) : 0;
        end = (to * (d - 1) + s - 2) / (s - 1) + 1;
    } else {
        first = from * d / s;
        end = (to * d + s - 1) / s;
    }
    return {int(std::max(0LL, first - kFilterMargin)), int(std::min(d, end + kFilterMargin))};
}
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

PixelRect scaledArea(const PixelRect& changed, int sourceWidth, int sourceHeight,
                     int destinationWidth, int destinationHeight) {
    const int sx0 = std::clamp(changed.x, 0, sourceWidth);
    const int sy0 = std::clamp(changed.y, 0, sourceHeight);
    const int sx1 = std::clamp(changed.x + changed.width, 0, sourceWidth);
    const int sy1 = std::clamp(changed.y + changed.height, 0, sourceHeight);
    if (sx1 <= sx0 || sy1 <= sy0) {
        return {};
    }
    if (sourceWidth == destinationWidth && sourceHeight == destinationHeight) {
        return {sx0, sy0, sx1 - sx0, sy1 - sy0};
    }
    const auto [dx0, dx1] = reach(sx0, sx1, sourceWidth, destinationWidth);
    const auto [dy0, dy1] = reach(sy0, sy1, sourceHeight, destinationHeight);
    return {dx0, dy0, dx1 - dx0, dy1 - dy0};
}

void scaleArea(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth,
               int sourceHeight, std::uint8_t* destination, std::size_t destinationBytesPerRow,
               int destinationWidth, int destinationHeight, const PixelRect& area,
               HelperThread* helper) {
    if (area.empty()) {
        return;
    }
    // Below this many rows the hand-over costs more than the half saves.
    constexpr int parallelRows = 256;
    if (helper != nullptr && area.height >= parallelRows) {
        // The halves write rows of their own, so they cannot disturb each other.
        const PixelRect top{area.x, area.y, area.width, area.height / 2};
        const PixelRect bottom{area.x, top.y + top.height, area.width, area.height - top.height};
        helper->start([=] {
            scaleArea(source, sourceBytesPerRow, sourceWidth, sourceHeight, destination,
                      destinationBytesPerRow, destinationWidth, destinationHeight, top);
            return true;
        });
        scaleArea(source, sourceBytesPerRow, sourceWidth, sourceHeight, destination,
                  destinationBytesPerRow, destinationWidth, destinationHeight, bottom);
        helper->finish();
        return;
    }
    if (sourceWidth == destinationWidth && sourceHeight == destinationHeight) {
        libyuv::ARGBCopy(
            source + std::size_t(area.y) * sourceBytesPerRow + std::size_t(area.x) * 4,
            int(sourceBytesPerRow),
            destination + std::size_t(area.y) * destinationBytesPerRow + std::size_t(area.x) * 4,
            int(destinationBytesPerRow), area.width, area.height);
        return;
    }
    libyuv::ARGBScaleClip(source, int(sourceBytesPerRow), sourceWidth, sourceHeight, destination,
                          int(destinationBytesPerRow), destinationWidth, destinationHeight, area.x,
                          area.y, area.width, area.height, libyuv::kFilterBox);
}

void scaleRegion(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth,
                 int sourceHeight, std::uint8_t* destination, std::size_t destinationBytesPerRow,
                 int destinationWidth, int destinationHeight, const PixelRect& changed) {
    scaleArea(source, sourceBytesPerRow, sourceWidth, sourceHeight, destination,
              destinationBytesPerRow, destinationWidth, destinationHeight,
              scaledArea(changed, sourceWidth, sourceHeight, destinationWidth, destinationHeight));
}

}  // namespace deskling::platform::frames
