#include "manual_queue.h"

#include <functional>

namespace deskling::testing {

struct ManualQueue::Entry {
    Task task;
    double interval = 0;  // > 0 for repeating timers
    bool cancelled = false;
};

namespace {

class ManualWorkItem final : public platform::WorkItem {
public:
    explicit ManualWorkItem(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
    void cancel() override { onCancel_(); }

private:
    std::function<void()> onCancel_;
};

class ManualTimer final : public platform::RepeatingTimer {
public:
    explicit ManualTimer(std::function<void()> onInvalidate) : onInvalidate_(std::move(onInvalidate)) {}
    ~ManualTimer() override { invalidate(); }
    void invalidate() override {
        if (onInvalidate_) std::exchange(onInvalidate_, nullptr)();
    }

private:
    std::function<void()> onInvalidate_;
};

}  // namespace

ManualQueue::ManualQueue(double startTime) : now_(startTime) {}
ManualQueue::~ManualQueue() = default;

void ManualQueue::schedule(double due, std::shared_ptr<Entry> entry) {
    tasks_.emplace(Key{due, sequence_++}, std::move(entry));
}

void ManualQueue::post(Task task) {
    std::lock_guard lock(mutex_);
    auto entry = std::make_shared<Entry>();
    entry->task = std::move(task);
    schedule(now_, std::move(entry));
}

std::shared_ptr<platform::WorkItem> ManualQueue::postAfter(double seconds, Task task) {
    std::lock_guard lock(mutex_);
    auto entry = std::make_shared<Entry>();
    entry->task = std::move(task);
    schedule(now_ + (seconds > 0 ? seconds : 0), entry);
    std::weak_ptr<Entry> weak = entry;
    return std::make_shared<ManualWorkItem>([weak] {
        if (auto e = weak.lock()) e->cancelled = true;
    });
}

std::unique_ptr<platform::RepeatingTimer> ManualQueue::scheduleRepeating(double intervalSeconds,
                                                                          Task task) {
    std::lock_guard lock(mutex_);
    auto entry = std::make_shared<Entry>();
    entry->task = std::move(task);
    entry->interval = intervalSeconds > 0 ? intervalSeconds : 1e-6;
    schedule(now_ + entry->interval, entry);
    std::weak_ptr<Entry> weak = entry;
    return std::make_unique<ManualTimer>([weak] {
        if (auto e = weak.lock()) e->cancelled = true;
    });
}

double ManualQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualQueue::runNextDue(double limit) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        while (!tasks_.empty() && tasks_.begin()->second->cancelled) tasks_.erase(tasks_.begin());
        if (tasks_.empty() || tasks_.begin()->first.first > limit) return false;
        auto node = tasks_.extract(tasks_.begin());
        if (node.key().first > now_) now_ = node.key().first;
        entry = std::move(node.mapped());
        if (entry->interval > 0) schedule(now_ + entry->interval, entry);
    }
    // A copy, so that a timer invalidated from inside its own task stays callable.
    Task task = entry->task;
    task();
    return true;
}

std::size_t ManualQueue::runUntilIdle() {
    std::size_t count = 0;
    double limit;
    {
        std::lock_guard lock(mutex_);
        limit = now_;
    }
    while (runNextDue(limit)) ++count;
    return count;
}

void ManualQueue::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + seconds;
    }
    while (runNextDue(target)) {
    }
    std::lock_guard lock(mutex_);
    now_ = target;
}

std::size_t ManualQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [key, entry] : tasks_) count += entry->cancelled ? 0 : 1;
    return count;
}

}  // namespace deskling::testing
