#pragma once

#include "platform/main_queue.h"

#include <QObject>
#include <QPointer>

namespace deskling::platform {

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
    // Tasks are bound to this object: they run on its thread and die with it.
    QObject context_;
};

}  // namespace deskling::platform
