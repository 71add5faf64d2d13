#pragma once

#include "platform/screen_stream.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace deskling::platform::x11 {

// A fixed number of same-sized BGRA buffers. A buffer handed out returns to
// the pool when its last reference goes, on whatever thread that happens, and
// the pool lives as long as any of its buffers.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static std::shared_ptr<PixelBufferPool> create(int width, int height, int capacity);

    // A free buffer, or null when all `capacity` buffers are in use.
    std::shared_ptr<PixelBuffer> acquire();
    [[nodiscard]] int inUse() const;

private:
    PixelBufferPool(int width, int height, int capacity);
    void release(std::unique_ptr<std::uint8_t[]> memory);

    const int width_;
    const int height_;
    const int capacity_;
    mutable std::mutex mutex_;
    int inUse_ = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> free_;
};

}  // namespace deskling::platform::x11
