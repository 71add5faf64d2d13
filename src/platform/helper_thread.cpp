#include "platform/helper_thread.h"

#include <pthread.h>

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

void HelperThread::keepOffOwnersCore() {
    // The owner's cores but the one it runs on; all of them when it may use only one.
    const int core = sched_getcpu();
    cpu_set_t allowed;
    if (core < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    if (CPU_COUNT(&allowed) > 1) CPU_CLR(core, &allowed);
    if (pinned_ && CPU_EQUAL(&allowed, &helperCores_)) return;
    if (pthread_setaffinity_np(thread_.native_handle(), sizeof allowed, &allowed) == 0) {
        helperCores_ = allowed;
        pinned_ = true;
    }
}

void HelperThread::start(std::function<bool()> task) {
    keepOffOwnersCore();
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
