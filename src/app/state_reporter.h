#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

#include "app/host_snapshot.h"

namespace deskling {

class MacHost;

// Watches every published property of the host and hands each new state to a sink, once
// per turn of the main loop: the signals of one turn (a start assigns several fields) are
// gathered by a zero timer, and a state equal to the last one reported (the permission poll
// assigns every second) is not reported again.
class StateReporter : public QObject {
public:
    using Read = std::function<HostSnapshot()>;
    using Sink =
        std::function<void(const std::optional<HostSnapshot>& before, const HostSnapshot& now)>;

    // Reports the first state on the loop's first turn.
    StateReporter(MacHost& host, Read read, Sink sink);

    // Reports now whatever is still waiting for its turn: after the loop has ended, so the
    // last state (sharing off) is never lost.
    void flush();

    [[nodiscard]] const std::optional<HostSnapshot>& lastReported() const { return last_; }

private:
    void schedule();

    Read read_;
    Sink sink_;
    QTimer timer_;
    bool pending_ = false;
    std::optional<HostSnapshot> last_;
};

}  // namespace deskling
