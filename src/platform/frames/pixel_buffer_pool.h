#pragma once

#include "platform/screen_stream.h"
#include "platform/frames/frame_scaler.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace deskling::platform::frames {

// What a pooled buffer holds, so that the next frame written into it only
// needs to redo what changed since.
struct FrameTag {
    std::uint64_t frame = 0;  // the frame number it holds; 0: nothing yet
    PixelRect cursor;         // where the cursor was drawn into it, in display pixels
};

// Up to a fixed number of same-sized buffers of one pixel format (BGRA, or
// Y'CbCr 4:2:0 planes padded to whole 16 x 16 blocks). A buffer handed out returns
// to the pool when its last reference goes, on whatever thread that happens, and
// the pool lives as long as any of its buffers. Steady streaming needs one
// buffer; a burst that needed more gives the extra memory back to the system as
// its buffers return, keeping one spare.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static std::shared_ptr<PixelBufferPool> create(int width, int height, int capacity,
                                                   PixelFormat format = PixelFormat::bgra);

    // A free buffer, or null when all `capacity` buffers are in use. `tag`
    // then points at what the buffer holds; the caller updates it before
    // handing the buffer on.
    std::shared_ptr<PixelBuffer> acquire(FrameTag*& tag);
    [[nodiscard]] int inUse() const;
    // Buffers with memory, in use or spare.
    [[nodiscard]] int allocated() const;

private:
    PixelBufferPool(int width, int height, int capacity, PixelFormat format);
    struct Slot {
        Slot(std::size_t bytes);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        std::uint8_t* memory;  // mapped on its own, so that dropping it returns it at once
        std::size_t bytes;
        FrameTag tag;
    };
    void release(std::unique_ptr<Slot> slot);

    const int width_;
    const int height_;
    const int capacity_;
    const PixelFormat format_;
    mutable std::mutex mutex_;
    int inUse_ = 0;
    std::vector<std::unique_ptr<Slot>> free_;
};

}  // namespace deskling::platform::frames
