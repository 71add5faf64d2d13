#pragma once

#include "platform/main_queue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace deskling::testing {

// A main queue with virtual time: nothing runs until the test drains or
// advances it, so a 12-second deadline costs microseconds.
class ManualQueue final : public platform::MainQueue {
public:
    explicit ManualQueue(double startTime = 1'800'000'000.0);
    ~ManualQueue() override;

    void post(Task task) override;
    std::shared_ptr<platform::WorkItem> postAfter(double seconds, Task task) override;
    std::unique_ptr<platform::RepeatingTimer> scheduleRepeating(double intervalSeconds,
                                                                Task task) override;
    double now() const override;

    // Runs every task that is due now, including tasks they post. Returns how many ran.
    std::size_t runUntilIdle();
    // Moves the clock forward by `seconds`, running each task at its due time in order.
    void advance(double seconds);
    // Tasks scheduled and not yet run or cancelled.
    std::size_t pendingCount() const;

private:
    struct Entry;
    using Key = std::pair<double, std::uint64_t>;  // due time, then order of scheduling
    bool runNextDue(double limit);
    void schedule(double due, std::shared_ptr<Entry> entry);

    mutable std::mutex mutex_;  // post() may come from worker threads
    double now_;
    std::uint64_t sequence_ = 0;
    std::map<Key, std::shared_ptr<Entry>> tasks_;
};

}  // namespace deskling::testing
