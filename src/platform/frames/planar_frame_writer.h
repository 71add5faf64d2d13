#pragma once

#include "platform/frames/cursor_overlay.h"
#include "platform/frames/frame_scaler.h"
#include "platform/screen_stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace deskling::platform {
class HelperThread;
}

namespace deskling::platform::frames {

// What a frame shows: the display's kept BGRA picture scaled into `placement`
// (frame pixels; black bars around it), and the cursor over it: `cursor`
// positioned and sized in picture pixels, `sourceCursor` the same in display
// pixels (null: none).
struct FrameScene {
    const std::uint8_t* source = nullptr;  // readable a few bytes past its last row
    std::size_t sourceBytesPerRow = 0;
    int sourceWidth = 0;
    int sourceHeight = 0;
    PixelRect placement;
    const CursorImage* cursor = nullptr;
    const CursorImage* sourceCursor = nullptr;
};

// Redraws areas of a Y'CbCr 4:2:0 frame (a `ycbcr420` pixel buffer) from its
// scene, a band of rows at a time, so no full-size BGRA frame is ever needed.
// Where the picture fills the frame at the display's size, or at exactly three
// quarters of it, the display's pixels are converted (full range, as JPEG codes
// it) with the cursor blended in at display scale, and the planes reduced: a
// third of the bytes to filter, and libyuv reduces by three quarters in groups
// of four pixels, 6 x 6 frame pixels with the chroma. Otherwise the band is
// scaled into a small BGRA strip, the cursor blended over it and the strip
// converted. Either way each pixel has the value that redrawing the whole frame
// gives it, and the planes' padding is kept in step. Told to compare, it writes
// only what differs from what the buffer held and reports that (an area found
// changed across most of its width in one strip is written and reported whole
// from there on); otherwise it writes everything.
// Used by one thread at a time.
class PlanarFrameWriter {
public:
    PlanarFrameWriter();
    ~PlanarFrameWriter();
    PlanarFrameWriter(const PlanarFrameWriter&) = delete;
    PlanarFrameWriter& operator=(const PlanarFrameWriter&) = delete;

    // Redraws `area` (frame pixels; widened to even edges, or to the groups a
    // reduction works in, clipped to the frame). With `changed`, compares and
    // appends where the buffer changed. Given a helper, a tall area is done in
    // two halves at once.
    void write(const FrameScene& scene, const PixelBuffer& frame, const PixelRect& area,
               std::vector<DirtyRect>* changed, HelperThread* helper = nullptr);

    // How many frame pixels along each axis redrawing works in, edges aligned to
    // multiples of it: a change anywhere in such a group may change all of it.
    static int redrawGroup(const FrameScene& scene, int frameWidth, int frameHeight);

private:
    struct Strip;
    struct Target;
    enum class Route { strip, direct, reduced };
    static Route routeFor(const FrameScene& scene, int frameWidth, int frameHeight);
    void writeRows(Strip& strip, Route route, const FrameScene& scene, const PixelBuffer& frame,
                   int x0, int x1, int y0, int y1, std::vector<DirtyRect>* changed, bool compare);
    static void scaleIntoStrip(Strip& strip, const FrameScene& scene, int x0, int x1, int y0,
                               int y1);
    // The display's pixels converted into `target`: reduced by three quarters, or as they are.
    static void convertSource(Strip& strip, const FrameScene& scene, bool reduced,
                              const Target& target, int x0, int x1, int y0, int y1);

    std::vector<Strip> strips_;  // this thread's and the helper's
};

}  // namespace deskling::platform::frames
