#pragma once

#include "platform/main_queue.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>
#include <mutex>

namespace deskling::platform {

struct QtMainQueueInbox {
    std::mutex mutex;
    std::deque<MainQueue::Task> tasks;
};

// Runs the queued tasks on the main thread.
class QtMainQueueDispatcher final : public QObject {
    Q_OBJECT
public:
    explicit QtMainQueueDispatcher(std::shared_ptr<QtMainQueueInbox> inbox)
        : inbox_(std::move(inbox)) {}

public slots:
    void drain();

private:
    std::shared_ptr<QtMainQueueInbox> inbox_;
};

// The main queue over the Qt event loop of the thread that creates it.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(Task task) override;
    std::shared_ptr<WorkItem> postAfter(double seconds, Task task) override;
    std::unique_ptr<RepeatingTimer> scheduleRepeating(double intervalSeconds, Task task) override;
    double now() const override;

private:
    std::shared_ptr<QtMainQueueInbox> inbox_ = std::make_shared<QtMainQueueInbox>();
    QtMainQueueDispatcher dispatcher_;
    // Tasks are bound to this object: they run on its thread and die with it.
    QObject context_;
};

}  // namespace deskling::platform
