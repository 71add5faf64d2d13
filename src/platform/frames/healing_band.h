#pragma once

#include <algorithm>

namespace deskling::platform::frames {

// Rows of the display read again with every frame, in turn from top to bottom, so that a
// change the server never reported still reaches the device. A sixty-fourth of the screen
// (16 rows at least) makes the band a small part of a small change's cost, and still goes
// over a 1080-row screen in 68 frames: under five seconds of a changing screen at 15 fps.
constexpr int healingBandRows(int displayHeight) {
    return std::min(displayHeight, std::max(16, displayHeight / 64));
}

}  // namespace deskling::platform::frames
