#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>

namespace deskling::testing {

// Runs the Qt event loop until `done` holds or `seconds` pass; true when `done` held.
inline bool runUntil(const std::function<bool()>& done, double seconds = 10.0) {
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs the Qt event loop for `seconds`.
inline void runFor(double seconds) {
    runUntil([] { return false; }, seconds);
}

}  // namespace deskling::testing
