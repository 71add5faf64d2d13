#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

typedef struct _GCancellable GCancellable;

namespace deskling::platform {

// Cancels a GCancellable once a deadline has passed, unless this is destroyed first: GDBus
// waits for a bus's greeting and its answers without any limit of its own.
class CancelAfter {
public:
    CancelAfter(GCancellable* cancellable, std::chrono::milliseconds deadline);
    // Stops watching; the cancellable stays as it is.
    ~CancelAfter();
    CancelAfter(const CancelAfter&) = delete;
    CancelAfter& operator=(const CancelAfter&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watchdog_;
};

}  // namespace deskling::platform
