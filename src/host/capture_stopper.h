#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace deskling {

class ScreenCapture;

// Stops captures that their session has already let go of, each on a thread of its own:
// stopping joins the grabber and drains the encoder, and a frozen X server must never
// freeze the main thread with it. Nothing waits for these stops, except the owner's
// destruction, which gives them a bounded time to finish.
class CaptureStopper {
public:
    static constexpr double destructionWaitSeconds = 3.0;

    CaptureStopper() = default;
    ~CaptureStopper();

    CaptureStopper(const CaptureStopper&) = delete;
    CaptureStopper& operator=(const CaptureStopper&) = delete;

    void stop(std::shared_ptr<ScreenCapture> capture);

    // Blocks until every stop handed over so far has finished.
    void waitUntilIdle();

    [[nodiscard]] std::size_t runningCount() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable finished;
        std::size_t running = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace deskling
