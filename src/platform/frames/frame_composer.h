#pragma once

#include "platform/frames/cursor_overlay.h"
#include "platform/frames/frame_scaler.h"
#include "platform/frames/pixel_buffer_pool.h"
#include "platform/frames/planar_frame_writer.h"
#include "platform/helper_thread.h"
#include "platform/screen_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace deskling::platform::frames {

// Why a stream cannot be made with this configuration; empty when it can.
std::string configurationProblem(const StreamConfiguration& configuration);

// Turns a kept full-size BGRA picture of a display into the stream's frames:
// scales into a pooled buffer only what differs from the frame that buffer last
// held (what changed since, and where the cursor was drawn into it), draws the
// cursor and tells which frame pixels may differ from the frame before. Frames
// are BGRA or Y'CbCr 4:2:0 planes, as configured; planes written over the frame
// just before are compared as they are written, so the damage is what really
// changed (a band of rows read again to heal missed changes costs nothing). When
// the display changes size, frames keep the size the stream started with and
// show the display fitted into them, between black bars.
// Used by one capture thread.
class FrameComposer {
public:
    FrameComposer(const StreamConfiguration& configuration, int displayWidth, int displayHeight);

    // The display now has this size.
    void resize(int displayWidth, int displayHeight);

    // Takes a free buffer for the next frame; false when all are still in
    // flight, and the frame is better skipped until one comes back.
    bool acquire();

    // Makes the acquired buffer show the source: `source` is the display's
    // whole picture (readable a few bytes past its last row), `regions` what
    // changed in it since the previous frame, in display pixels, and `cursor`
    // the pointer to draw, positioned in display pixels.
    SampleBuffer compose(const std::uint8_t* source, std::size_t sourceBytesPerRow,
                         const std::vector<PixelRect>& regions,
                         const std::optional<CursorImage>& cursor);

    [[nodiscard]] int displayWidth() const { return displayWidth_; }
    [[nodiscard]] int displayHeight() const { return displayHeight_; }

private:
    // `group`: frame pixels are redrawn in aligned groups of this many along each axis.
    std::optional<std::vector<DirtyRect>> frameDamage(const std::vector<PixelRect>& regions,
                                                      const PixelRect& cursorShown, int group);

    StreamConfiguration configuration_;
    std::shared_ptr<PixelBufferPool> pool_;
    int startWidth_;  // the display's size when the stream started
    int startHeight_;
    int displayWidth_;
    int displayHeight_;
    PixelRect picture_;  // where frames show the display, in frame pixels
    std::shared_ptr<PixelBuffer> buffer_;  // acquired, not yet composed
    FrameTag* tag_ = nullptr;
    std::uint64_t frameNumber_ = 0;
    std::uint64_t layoutFrame_ = 1;                // buffers with older frames are repainted whole
    std::vector<std::vector<PixelRect>> changes_;  // what each recent frame changed, newest last
    PixelRect cursorShown_;  // where the last frame's cursor changed pixels, in picture pixels
    std::unique_ptr<HelperThread> helper_;  // scales half of a large area
    PlanarFrameWriter writer_;
};

}  // namespace deskling::platform::frames
