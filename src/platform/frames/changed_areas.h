#pragma once

#include "platform/frames/frame_scaler.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace deskling::platform::frames {

// Changed areas are found in bands of this many rows, each narrowed to the
// columns that differ.
inline constexpr int kChangedBandRows = 64;
// More changed areas than this are given as one box around them all.
inline constexpr std::size_t kMaxChangedAreas = 256;

// Where `current` differs from `previous` within `boxes` (which must lie in
// both pictures), and brings `previous` up to date there, so the next call
// compares with what was delivered. Both are 32-bit pixels, rows their
// stride apart. A compositor's damage is an upper bound (often the whole
// output, or nothing said at all); this is what really changed.
std::vector<PixelRect> changedAreas(const std::uint8_t* current, std::size_t currentStride,
                                    std::uint8_t* previous, std::size_t previousStride,
                                    const std::vector<PixelRect>& boxes);

}  // namespace deskling::platform::frames
