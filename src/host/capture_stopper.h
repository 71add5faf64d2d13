#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace deskling {

class ScreenCapture;

// Stops captures that their session has already let go of, each on a thread of its own:
// stopping joins the grabber and drains the encoder, and a frozen X server must never
// freeze the main thread with it. Nothing waits for these stops, except the program at
// quit and the owner's destruction, which give them a bounded time to finish.
class CaptureStopper {
public:
    static constexpr double destructionWaitSeconds = 3.0;
    // How long quitting waits for a stop before the program ends without it.
    static constexpr double quitWaitSeconds = 2.0;
    static constexpr const char* gaveUpSentence =
        "Deskling Host: the screen capture did not stop within 2 seconds (is the display "
        "server frozen?); quitting without waiting for it.";

    CaptureStopper() = default;
    ~CaptureStopper();

    CaptureStopper(const CaptureStopper&) = delete;
    CaptureStopper& operator=(const CaptureStopper&) = delete;

    void stop(std::shared_ptr<ScreenCapture> capture);

    // Blocks until every stop handed over so far has finished.
    void waitUntilIdle();
    // The same for at most `seconds`; false when a stop was still running then. The stops
    // are then given up for good: the destruction does not wait for them again.
    bool waitUntilIdle(double seconds);

    [[nodiscard]] std::size_t runningCount() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable finished;
        std::size_t running = 0;
        bool gaveUp = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace deskling
