#pragma once

#include "platform/frames/frame_scaler.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace deskling::platform::mutter {

// Where `next` differs from `kept` (both 32-bit pixels, width x height, rows
// the given strides apart): one rectangle per run of changed rows, spanning
// the changed columns of those rows. At most `maxRegions`; more runs are
// merged into one rectangle around them all. Empty when nothing changed.
// For buffers that come without damage information, so that only what
// changed is scaled and encoded.
std::vector<frames::PixelRect> changedRegions(const std::uint8_t* kept, std::size_t keptStride,
                                              const std::uint8_t* next, std::size_t nextStride,
                                              int width, int height, std::size_t maxRegions);

}  // namespace deskling::platform::mutter
