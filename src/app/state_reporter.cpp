#include "app/state_reporter.h"

#include "host/host_changes.h"
#include "host/mac_host.h"

#include <utility>

namespace deskling {

StateReporter::StateReporter(MacHost& host, Read read, Sink sink)
    : read_(std::move(read)), sink_(std::move(sink)) {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &StateReporter::flush);
    onEveryHostChange(host, this, [this] { schedule(); });
    schedule();
}

void StateReporter::schedule() {
    pending_ = true;
    if (!timer_.isActive()) timer_.start();
}

void StateReporter::flush() {
    timer_.stop();
    if (!pending_) return;
    pending_ = false;
    HostSnapshot now = read_();
    if (last_ && *last_ == now) return;
    const std::optional<HostSnapshot> before = std::exchange(last_, now);
    sink_(before, now);
}

}  // namespace deskling
