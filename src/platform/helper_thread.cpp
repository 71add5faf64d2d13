#include "platform/helper_thread.h"

namespace deskling::platform {

HelperThread::HelperThread() : thread_([this] { loop(); }) {}

HelperThread::~HelperThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HelperThread::start(std::function<bool()> task) {
    {
        std::lock_guard lock(mutex_);
        task_ = std::move(task);
        done_ = false;
    }
    wake_.notify_all();
}

bool HelperThread::finish() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return done_; });
    return result_;
}

void HelperThread::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || task_ != nullptr; });
        if (stopping_) return;
        auto task = std::move(task_);
        task_ = nullptr;
        lock.unlock();
        const bool result = task();
        lock.lock();
        result_ = result;
        done_ = true;
        finished_.notify_all();
    }
}

}  // namespace deskling::platform
