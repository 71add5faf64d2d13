#pragma once

#include <cstddef>
#include <cstdint>

namespace deskling::platform::x11 {

// Scales 32-bit BGRA/BGRX pixels to the destination size with a box filter
// (the same as bilinear for reductions of 2x or less, and right for larger
// ones); copies when the sizes match. The source must have readable memory
// past its last row: the scaler reads a few bytes beyond it.
void scaleFrame(const std::uint8_t* source, std::size_t sourceBytesPerRow, int sourceWidth, int sourceHeight,
                std::uint8_t* destination, std::size_t destinationBytesPerRow, int destinationWidth,
                int destinationHeight);

}  // namespace deskling::platform::x11
