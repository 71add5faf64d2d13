#include "platform/serial_queue.h"

#include <pthread.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace deskling::platform {

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool closed = false;
    std::thread worker;
    std::thread::id workerId;
};

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    std::lock_guard lock(state_->mutex);
    state_->worker = std::thread([state = state_] {
        // The worker holds the state, so it can finish safely when the queue
        // object is destroyed from inside one of its own tasks.
        for (;;) {
            Task task;
            {
                std::unique_lock lock(state->mutex);
                state->wake.wait(lock, [&] { return state->closed || !state->tasks.empty(); });
                if (state->closed) {
                    break;
                }
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
            }
            task();
        }
        std::deque<Task> dropped;
        std::lock_guard lock(state->mutex);
        dropped.swap(state->tasks);
    });
    state_->workerId = state_->worker.get_id();
    // Thread names are limited to 15 characters; the start of the label is enough to spot it.
    pthread_setname_np(state_->worker.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->tasks);
    }
    state_->wake.notify_all();
    if (std::this_thread::get_id() == state_->workerId) {
        state_->worker.detach();
    } else {
        state_->worker.join();
    }
    // Waiting tasks are released here, outside the lock: they may own buffers
    // or objects whose destruction takes locks of its own.
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) {
            return;
        }
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == state_->workerId; }

}  // namespace deskling::platform
