#include "platform/x11/pixel_buffer_pool.h"

namespace deskling::platform::x11 {

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(int width, int height, int capacity) {
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(width, height, capacity));
}

PixelBufferPool::PixelBufferPool(int width, int height, int capacity)
    : width_(width), height_(height), capacity_(capacity < 1 ? 1 : capacity) {}

std::shared_ptr<PixelBuffer> PixelBufferPool::acquire(FrameTag*& tag) {
    std::unique_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        if (inUse_ >= capacity_) {
            return nullptr;
        }
        ++inUse_;
        if (!free_.empty()) {
            slot = std::move(free_.back());
            free_.pop_back();
        }
    }
    const std::size_t bytesPerRow = std::size_t(width_) * 4;
    if (!slot) {
        slot = std::make_unique<Slot>();
        slot->memory = std::make_unique<std::uint8_t[]>(bytesPerRow * std::size_t(height_));
    }
    tag = &slot->tag;
    std::uint8_t* data = slot->memory.get();
    auto* buffer = new PixelBuffer{width_, height_, bytesPerRow, PixelFormat::bgra, data};
    return std::shared_ptr<PixelBuffer>(
        buffer, [pool = shared_from_this(), slot = slot.release()](PixelBuffer* b) {
            pool->release(std::unique_ptr<Slot>(slot));
            delete b;
        });
}

void PixelBufferPool::release(std::unique_ptr<Slot> slot) {
    std::lock_guard lock(mutex_);
    --inUse_;
    free_.push_back(std::move(slot));
}

int PixelBufferPool::inUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

}  // namespace deskling::platform::x11
