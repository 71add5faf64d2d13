#include "platform/x11/stream_schedule.h"

#include <algorithm>

namespace deskling::platform::x11 {

StreamSchedule::StreamSchedule(Clock::duration tick, Clock::duration monitorCheckInterval,
                               Clock::time_point start)
    : tick_(tick),
      monitorCheckInterval_(monitorCheckInterval),
      nextTick_(start),
      nextMonitorCheck_(start + monitorCheckInterval),
      nextFrameAllowed_(start) {}

bool StreamSchedule::due(Clock::time_point now, bool changed) const {
    return now >= nextTick_ || (changed && now >= nextFrameAllowed_);
}

StreamSchedule::Clock::time_point StreamSchedule::wakeAt(Clock::time_point now, bool wantTick,
                                                         bool changed) const {
    // The monitor check is done on looking, so a check falling due between ticks waits for
    // the tick; waking for it earlier would only spin until then.
    Clock::time_point at = std::max(nextMonitorCheck_, nextTick_);
    if (wantTick) {
        at = std::min(at, nextTick_);
    }
    if (changed) {
        at = std::min(at, std::max(nextFrameAllowed_, now));
    }
    return at;
}

}  // namespace deskling::platform::x11
