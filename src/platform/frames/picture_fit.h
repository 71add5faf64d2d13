#pragma once

#include "platform/frames/frame_scaler.h"

#include <cstddef>
#include <cstdint>

namespace deskling::platform::frames {

// Where a sourceWidth x sourceHeight picture goes in a frame of another
// shape: as large as fits with its proportions kept, centred, the rest left
// for black bars. Both bars of a side have the same whole-pixel width, even
// on an even frame side so that 4:2:0 chroma blocks never straddle an edge;
// the fitted side is thus within two pixels of its exact proportion.
PixelRect fitPicture(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight);

// Paints the frame black (and opaque) outside `picture`.
void fillAround(std::uint8_t* frame, std::size_t bytesPerRow, int frameWidth, int frameHeight,
                const PixelRect& picture);

}  // namespace deskling::platform::frames
