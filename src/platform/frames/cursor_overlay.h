#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace deskling::platform::frames {

// The pointer's image as the server draws it: premultiplied ARGB words, with
// its top-left corner at (x, y) in root coordinates.
struct CursorImage {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::uint32_t serial = 0;
    std::vector<std::uint32_t> argb;
};

// Blends the cursor over a BGRA/BGRX frame that shows the root rectangle
// starting at (originX, originY). Parts outside the frame are clipped.
void drawCursor(std::uint8_t* frame, std::size_t bytesPerRow, int frameWidth, int frameHeight,
                int originX, int originY, const CursorImage& cursor);

// The cursor as it appears in a frame that shows the root rectangle at
// (originX, originY) of sourceWidth x sourceHeight scaled to
// destinationWidth x destinationHeight: position and image in frame pixels.
CursorImage cursorInFrame(const CursorImage& cursor, int originX, int originY, int sourceWidth,
                          int sourceHeight, int destinationWidth, int destinationHeight);

}  // namespace deskling::platform::frames
