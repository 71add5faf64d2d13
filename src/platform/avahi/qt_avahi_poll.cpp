#include "platform/avahi/qt_avahi_poll.h"

#include <avahi-common/timeval.h>
#include <QSocketNotifier>
#include <QTimer>
#include <limits>

// Avahi declares these types opaque and lets each poll implementation define them. They are
// QObjects so that freeing one from inside its own callback can defer the deletion safely.
struct AvahiWatch : QObject {
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    AvahiWatchEvent firedEvents = static_cast<AvahiWatchEvent>(0);
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    bool freed = false;

    void update(AvahiWatchEvent events) {
        reader->setEnabled((events & AVAHI_WATCH_IN) != 0);
        writer->setEnabled((events & AVAHI_WATCH_OUT) != 0);
    }

    void fire(AvahiWatchEvent event) {
        if (freed) return;
        firedEvents = event;
        callback(this, fd, event, userdata);
        if (!freed) firedEvents = static_cast<AvahiWatchEvent>(0);
    }
};

struct AvahiTimeout : QObject {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
    bool freed = false;

    void update(const struct timeval* tv) {
        if (!tv) {
            timer->stop();
            return;
        }
        // avahi_age is negative for a time in the future.
        const AvahiUsec remaining = -avahi_age(tv);
        const long long ms = remaining <= 0 ? 0 : (remaining + 999) / 1000;
        timer->start(static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max())));
    }
};

namespace deskling::platform {
namespace {

QObject* ownerOf(const AvahiPoll* api) { return static_cast<QObject*>(api->userdata); }

AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events,
                     AvahiWatchCallback callback, void* userdata) {
    auto* watch = new AvahiWatch;
    watch->setParent(ownerOf(api));
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    watch->reader = new QSocketNotifier(fd, QSocketNotifier::Read, watch);
    watch->writer = new QSocketNotifier(fd, QSocketNotifier::Write, watch);
    QObject::connect(watch->reader, &QSocketNotifier::activated, watch,
                     [watch] { watch->fire(AVAHI_WATCH_IN); });
    QObject::connect(watch->writer, &QSocketNotifier::activated, watch,
                     [watch] { watch->fire(AVAHI_WATCH_OUT); });
    watch->update(events);
    return watch;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
    if (!watch->freed) watch->update(events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) { return watch->firedEvents; }

void watchFree(AvahiWatch* watch) {
    watch->freed = true;
    watch->reader->setEnabled(false);
    watch->writer->setEnabled(false);
    watch->deleteLater();
}

AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* tv,
                         AvahiTimeoutCallback callback, void* userdata) {
    auto* timeout = new AvahiTimeout;
    timeout->setParent(ownerOf(api));
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer(timeout);
    timeout->timer->setSingleShot(true);
    QObject::connect(timeout->timer, &QTimer::timeout, timeout, [timeout] {
        if (!timeout->freed) timeout->callback(timeout, timeout->userdata);
    });
    timeout->update(tv);
    return timeout;
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv) {
    if (!timeout->freed) timeout->update(tv);
}

void timeoutFree(AvahiTimeout* timeout) {
    timeout->freed = true;
    timeout->timer->stop();
    timeout->deleteLater();
}

}  // namespace

QtAvahiPoll::QtAvahiPoll() {
    poll_.userdata = &owner_;
    poll_.watch_new = watchNew;
    poll_.watch_update = watchUpdate;
    poll_.watch_get_events = watchGetEvents;
    poll_.watch_free = watchFree;
    poll_.timeout_new = timeoutNew;
    poll_.timeout_update = timeoutUpdate;
    poll_.timeout_free = timeoutFree;
}

QtAvahiPoll::~QtAvahiPoll() = default;

}  // namespace deskling::platform
