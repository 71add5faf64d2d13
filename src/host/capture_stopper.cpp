#include "host/capture_stopper.h"

#include "capture/screen_capture.h"
#include "platform/frame_memory.h"

#include <chrono>
#include <thread>
#include <utility>

namespace deskling {

CaptureStopper::~CaptureStopper() {
    std::unique_lock lock(state_->mutex);
    if (state_->gaveUp) return;
    state_->finished.wait_for(lock, std::chrono::duration<double>(destructionWaitSeconds),
                              [&] { return state_->running == 0; });
}

void CaptureStopper::stop(std::shared_ptr<ScreenCapture> capture) {
    if (!capture) return;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->running;
    }
    // The thread holds the state, not this object: it may outlive its owner.
    std::thread([state = state_, capture = std::move(capture)]() mutable {
        capture->stop();
        capture.reset();
        platform::returnFreeMemory();
        std::lock_guard lock(state->mutex);
        --state->running;
        state->finished.notify_all();
    }).detach();
}

void CaptureStopper::waitUntilIdle() {
    std::unique_lock lock(state_->mutex);
    state_->finished.wait(lock, [&] { return state_->running == 0; });
}

bool CaptureStopper::waitUntilIdle(double seconds) {
    std::unique_lock lock(state_->mutex);
    const bool idle = state_->finished.wait_for(lock, std::chrono::duration<double>(seconds),
                                                [&] { return state_->running == 0; });
    if (!idle) state_->gaveUp = true;
    return idle;
}

std::size_t CaptureStopper::runningCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

}  // namespace deskling
