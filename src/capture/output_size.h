#pragma once

namespace deskling {

struct FrameSize {
    int width = 0;
    int height = 0;

    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// The frame size for a display: shrunk to fit 1440 x 1000, never enlarged,
// each side truncated, then rounded down to even and at least 2.
FrameSize outputSize(int displayWidth, int displayHeight);

}  // namespace deskling
