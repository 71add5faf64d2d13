#pragma once

#include <functional>
#include <memory>
#include <string>

namespace deskling::platform {

// A serial task queue with one worker thread of its own: tasks run one at a
// time, in the order they were added. The capture uses one ("Ferrowick.capture")
// for every sample buffer and every encode.
class SerialQueue {
public:
    using Task = std::function<void()>;

    explicit SerialQueue(std::string label);
    // Lets the running task finish, drops the ones still waiting and ends the
    // worker. Safe on the queue's own thread (from within one of its tasks).
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Adds `task` to the end of the queue. Safe from any thread.
    void async(Task task);

    [[nodiscard]] const std::string& label() const { return label_; }
    // Whether the caller is running on this queue's worker thread.
    [[nodiscard]] bool isCurrent() const;

private:
    struct State;
    std::string label_;
    std::shared_ptr<State> state_;  // shared with the worker, which may outlive this object
};

}  // namespace deskling::platform
