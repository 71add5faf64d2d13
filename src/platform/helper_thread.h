#pragma once

#include <sched.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace deskling::platform {

// A thread that takes one task at a time from its owner, so that the owner can do one half of
// a large job while the helper does the other: start() hands the task over, finish() waits for
// its result. Used from one owning thread; the task must not outlive what it refers to, so
// every start() is paired with a finish(). The helper is kept off the owner's current core:
// woken by a thread that itself has just woken, it would otherwise be queued behind its owner
// on the same core while the other cores idle, and the halves would run one after the other.
class HelperThread {
public:
    HelperThread();
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    void start(std::function<bool()> task);
    bool finish();

private:
    void loop();
    void keepOffOwnersCore();

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::function<bool()> task_;
    bool result_ = false;
    bool done_ = true;
    bool stopping_ = false;
    cpu_set_t helperCores_{};  // the cores the helper was last allowed, when pinned
    bool pinned_ = false;
    std::thread thread_;  // last: it starts once the rest exists
};

}  // namespace deskling::platform
