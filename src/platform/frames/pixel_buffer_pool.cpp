#include "platform/frames/pixel_buffer_pool.h"

#include <sys/mman.h>

#include <new>

namespace deskling::platform::frames {

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(int width, int height, int capacity,
                                                         PixelFormat format) {
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(width, height, capacity, format));
}

PixelBufferPool::PixelBufferPool(int width, int height, int capacity, PixelFormat format)
    : width_(width), height_(height), capacity_(capacity < 1 ? 1 : capacity), format_(format) {}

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
    const bool planar = format_ == PixelFormat::ycbcr420;
    // Planes padded to whole 16 x 16 blocks; chroma at half the width and height.
    const std::size_t bytesPerRow =
        planar ? (std::size_t(width_) + 15) / 16 * 16 : std::size_t(width_) * 4;
    const std::size_t rows = planar ? (std::size_t(height_) + 15) / 16 * 16 : std::size_t(height_);
    const std::size_t lumaBytes = bytesPerRow * rows;
    if (!slot) {
        try {
            slot = std::make_unique<Slot>(planar ? lumaBytes + lumaBytes / 2 : lumaBytes);
        } catch (const std::bad_alloc&) {
            std::lock_guard lock(mutex_);
            --inUse_;
            return nullptr;  // as busy: the change is picked up later
        }
    }
    tag = &slot->tag;
    std::uint8_t* data = slot->memory;
    auto* buffer = new PixelBuffer{width_, height_, bytesPerRow, format_, data};
    if (planar) {
        buffer->cb = data + lumaBytes;
        buffer->cr = buffer->cb + lumaBytes / 4;
        buffer->chromaBytesPerRow = bytesPerRow / 2;
    }
    return std::shared_ptr<PixelBuffer>(
        buffer, [pool = shared_from_this(), slot = slot.release()](PixelBuffer* b) {
            pool->release(std::unique_ptr<Slot>(slot));
            delete b;
        });
}

PixelBufferPool::Slot::Slot(std::size_t size) : bytes(size) {
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    memory = static_cast<std::uint8_t*>(mapped);
}

PixelBufferPool::Slot::~Slot() { ::munmap(memory, bytes); }

void PixelBufferPool::release(std::unique_ptr<Slot> slot) {
    std::unique_ptr<Slot> extra;  // unmapped outside the lock
    std::lock_guard lock(mutex_);
    --inUse_;
    if (free_.empty()) {
        free_.push_back(std::move(slot));
    } else {
        // Keep the newest, whose frame is the most recent: it has the least to redo.
        extra = std::move(free_.back());
        free_.back() = std::move(slot);
    }
}

int PixelBufferPool::allocated() const {
    std::lock_guard lock(mutex_);
    return inUse_ + int(free_.size());
}

int PixelBufferPool::inUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

}  // namespace deskling::platform::frames
