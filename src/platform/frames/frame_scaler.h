#pragma once

#include <cstddef>
#include <cstdint>

namespace deskling::platform {
class HelperThread;
}

namespace deskling::platform::frames {

// A rectangle of pixels: [x, x + width) x [y, y + height).
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The smallest rectangle holding both.
PixelRect unite(const PixelRect& a, const PixelRect& b);

// Scales 32-bit BGRA/BGRX pixels to the destination size with a box filter
// (the same as bilinear for reductions of 2x or less, and right for larger
// ones); copies when the sizes match. The source must have readable memory
// past its last row: the scaler reads a few bytes beyond it.
void scaleFrame(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth,
                int sourceHeight, std::uint8_t* destination, std::size_t destinationBytesPerRow,
                int destinationWidth, int destinationHeight);

// The destination pixels that can depend on source pixels `changed`: what
// scaleRegion redoes for it. Empty when `changed` misses the source.
PixelRect scaledArea(const PixelRect& changed, int sourceWidth, int sourceHeight,
                     int destinationWidth, int destinationHeight);

// Scales into exactly the destination pixels `area` (within the destination), each with the
// value a whole-frame scale gives it. Given a helper, a tall area is scaled in two halves at
// once, the top one on the helper.
void scaleArea(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth,
               int sourceHeight, std::uint8_t* destination, std::size_t destinationBytesPerRow,
               int destinationWidth, int destinationHeight, const PixelRect& area,
               HelperThread* helper = nullptr);

// Brings a destination that already holds the scaled source up to date after
// `changed` (in source pixels) changed: only the destination pixels that can
// depend on it are scaled again, with the same result as scaling everything.
void scaleRegion(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth,
                 int sourceHeight, std::uint8_t* destination, std::size_t destinationBytesPerRow,
                 int destinationWidth, int destinationHeight, const PixelRect& changed);

}  // namespace deskling::platform::frames
