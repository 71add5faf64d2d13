#include "platform/frame_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace deskling::platform {
namespace {

// Sessions end on threads of their own, so memory may be given back by several threads at
// once, the first time in the process included. It must hold up whichever allocator the build
// uses: the sanitizers bring their own, and glibc's heaps are then never set up.
TEST(FrameMemory, FreeMemoryIsGivenBackBySeveralThreadsAtOnce) {
    std::atomic<int> waiting{4};
    std::vector<std::thread> stoppers;
    for (int t = 0; t < 4; ++t) {
        stoppers.emplace_back([&waiting] {
            auto buffer = std::make_unique<std::uint8_t[]>(std::size_t(300) << 10);
            buffer[0] = 1;
            buffer.reset();
            --waiting;
            while (waiting.load() > 0) {
            }
            returnFreeMemory();
        });
    }
    for (auto& stopper : stoppers) stopper.join();
    auto after = std::make_unique<std::uint8_t[]>(std::size_t(1) << 20);
    after[0] = 1;
    EXPECT_EQ(after[0], 1);
}

}  // namespace
}  // namespace deskling::platform
