#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace deskling::platform {

// A thread that takes one task at a time from its owner, so that the owner can do one half of
// a large job while the helper does the other: start() hands the task over, finish() waits for
// its result. Used from one owning thread; the task must not outlive what it refers to, so
// every start() is paired with a finish().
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

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::function<bool()> task_;
    bool result_ = false;
    bool done_ = true;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest exists
};

}  // namespace deskling::platform
