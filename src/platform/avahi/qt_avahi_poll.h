#pragma once

#include <avahi-common/watch.h>
#include <QObject>

namespace deskling::platform {

// Avahi's event-loop adapter over the Qt event loop of the creating thread: file-descriptor
// watches become QSocketNotifiers, timeouts become single-shot QTimers.
class QtAvahiPoll {
public:
    QtAvahiPoll();
    ~QtAvahiPoll();
    QtAvahiPoll(const QtAvahiPoll&) = delete;
    QtAvahiPoll& operator=(const QtAvahiPoll&) = delete;

    [[nodiscard]] const AvahiPoll* get() const { return &poll_; }

private:
    AvahiPoll poll_{};
    // Parent of every watch and timeout, so whatever Avahi leaves behind dies with the poll.
    QObject owner_;
};

}  // namespace deskling::platform
