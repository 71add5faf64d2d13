#pragma once

#include <chrono>

namespace deskling::platform::x11 {

// When the grabber loop looks at the screen and how long it may sleep in between. It looks
// at every tick, and at a change as soon as the minimum frame interval allows; the monitor
// check rides on the first look after it is due. The loop sleeps until the next of these
// that can make it look, so it never wakes to find nothing to do.
class StreamSchedule {
public:
    using Clock = std::chrono::steady_clock;

    StreamSchedule(Clock::duration tick, Clock::duration monitorCheckInterval,
                   Clock::time_point start);

    // Whether to look now. `changed`: damage or a cursor change is waiting.
    bool due(Clock::time_point now, bool changed) const;
    // Called on looking: the next tick is one interval away.
    void looked(Clock::time_point now) { nextTick_ = now + tick_; }
    bool monitorCheckDue(Clock::time_point now) const { return now >= nextMonitorCheck_; }
    void monitorChecked(Clock::time_point now) { nextMonitorCheck_ = now + monitorCheckInterval_; }
    // A frame went out: the next one waits a whole interval.
    void frameDelivered(Clock::time_point now) { nextFrameAllowed_ = now + tick_; }

    // Until when the loop may sleep. `wantTick`: something is to be done at the next tick
    // (a frame still owed, or a cursor without events to tell its moves).
    Clock::time_point wakeAt(Clock::time_point now, bool wantTick, bool changed) const;

private:
    Clock::duration tick_;
    Clock::duration monitorCheckInterval_;
    Clock::time_point nextTick_;
    Clock::time_point nextMonitorCheck_;
    // Damage after a quiet spell is taken at once, not at the next tick: only frames are
    // paced by the minimum interval, so the first change shows without waiting.
    Clock::time_point nextFrameAllowed_;
};

}  // namespace deskling::platform::x11
