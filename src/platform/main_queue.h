#pragma once

#include <functional>
#include <memory>

namespace deskling::platform {

// A task scheduled for later that its owner may cancel before it runs.
// Dropping the handle does not cancel the task.
class WorkItem {
public:
    virtual ~WorkItem() = default;
    virtual void cancel() = 0;
};

// Fires until invalidated or destroyed.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void invalidate() = 0;
};

// The serial queue on the main thread that the whole host runs on: every
// network, timer and capture-result callback arrives here, one at a time.
class MainQueue {
public:
    using Task = std::function<void()>;

    virtual ~MainQueue() = default;

    // Runs `task` on the main thread after the current task. Safe from any thread.
    virtual void post(Task task) = 0;

    // Runs `task` on the main thread `seconds` from now unless cancelled first.
    // Call from the main thread.
    [[nodiscard]] virtual std::shared_ptr<WorkItem> postAfter(double seconds, Task task) = 0;

    // Runs `task` every `intervalSeconds` until the timer is invalidated or destroyed.
    // Call from the main thread.
    [[nodiscard]] virtual std::unique_ptr<RepeatingTimer> scheduleRepeating(double intervalSeconds,
                                                                             Task task) = 0;

    // Monotonic time in seconds from an unspecified start: only differences mean anything.
    // Deadlines measured with it neither fire early nor stretch when the wall clock is set.
    [[nodiscard]] virtual double now() const = 0;
};

}  // namespace deskling::platform
