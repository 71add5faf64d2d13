#include "platform/qt/qt_main_queue.h"

#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace deskling::platform {

void QtMainQueueDispatcher::drain() {
    // Only what is queued now: tasks posted meanwhile wait for the next turn of the loop,
    // so a task that keeps posting cannot starve timers and sockets.
    std::deque<MainQueue::Task> batch;
    {
        std::lock_guard lock(inbox_->mutex);
        batch.swap(inbox_->tasks);
    }
    while (!batch.empty()) {
        MainQueue::Task next = std::move(batch.front());
        batch.pop_front();
        next();
    }
}

namespace {

int toMilliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms > 2'000'000'000.0 ? 2'000'000'000 : static_cast<int>(ms);
}

// Stops a timer at most once and lets the event loop delete it.
void retire(QPointer<QTimer>& timer) {
    if (timer) {
        timer->stop();
        timer->deleteLater();
        timer.clear();
    }
}

class QtWorkItem final : public WorkItem {
public:
    explicit QtWorkItem(QTimer* timer) : timer_(timer) {}
    void cancel() override { retire(timer_); }

private:
    QPointer<QTimer> timer_;
};

class QtRepeatingTimer final : public RepeatingTimer {
public:
    explicit QtRepeatingTimer(QTimer* timer) : timer_(timer) {}
    ~QtRepeatingTimer() override { retire(timer_); }
    void invalidate() override { retire(timer_); }

private:
    QPointer<QTimer> timer_;
};

}  // namespace

QtMainQueue::QtMainQueue() : dispatcher_(inbox_) {}
QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(Task task) {
    // Tasks pass through a locked inbox and one queued call drains it: the hand-over from a
    // worker thread is then plain to ThreadSanitizer too, which cannot see Qt's own locking.
    bool wake = false;
    {
        std::lock_guard lock(inbox_->mutex);
        wake = inbox_->tasks.empty();
        inbox_->tasks.push_back(std::move(task));
    }
    if (wake) QMetaObject::invokeMethod(&dispatcher_, "drain", Qt::QueuedConnection);
}

std::shared_ptr<WorkItem> QtMainQueue::postAfter(double seconds, Task task) {
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(true);
    // Deadlines such as the handshake limit must not drift by the coarse timer's 5 %.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, task = std::move(task)] {
        timer->deleteLater();
        task();
    });
    timer->start(toMilliseconds(seconds));
    return std::make_shared<QtWorkItem>(timer);
}

std::unique_ptr<RepeatingTimer> QtMainQueue::scheduleRepeating(double intervalSeconds, Task task) {
    auto* timer = new QTimer(&context_);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, std::move(task));
    timer->start(toMilliseconds(intervalSeconds));
    return std::make_unique<QtRepeatingTimer>(timer);
}

double QtMainQueue::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace deskling::platform
