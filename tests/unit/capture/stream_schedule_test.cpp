// When the X11 grabber loop looks at the screen and how long it sleeps, on simulated time.
#include "platform/x11/stream_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace deskling::platform::x11 {
namespace {

using Clock = StreamSchedule::Clock;
using std::chrono::milliseconds;

constexpr auto kTick = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / 15;

struct LoopRun {
    int frames = 0;
    int idleWakes = 0;  // wakes with nothing to do: the loop spinning
    Clock::duration shortestGap = Clock::duration::max();
};

// The grabber loop's decisions for `length` of a screen changing every `changeEvery`: a wake
// comes with the next change or when the wait ends, whichever is first, and every look at a
// change delivers a frame.
LoopRun simulate(Clock::duration changeEvery, Clock::duration length) {
    const Clock::time_point start{};
    StreamSchedule schedule(kTick, std::chrono::seconds(1), start);
    LoopRun run;
    Clock::time_point now = start;
    Clock::time_point nextChange = start + changeEvery;
    Clock::time_point lastFrame{};
    bool changed = false;
    bool wantFrame = true;
    while (now < start + length) {
        if (now >= nextChange) {
            changed = true;
            nextChange += changeEvery;
        }
        if (schedule.due(now, changed)) {
            schedule.looked(now);
            if (schedule.monitorCheckDue(now)) schedule.monitorChecked(now);
            if (changed || wantFrame) {
                if (run.frames > 0) run.shortestGap = std::min(run.shortestGap, now - lastFrame);
                ++run.frames;
                lastFrame = now;
                schedule.frameDelivered(now);
                changed = wantFrame = false;
            }
            continue;
        }
        // The loop sleeps whole milliseconds, rounded up.
        const auto wait = std::max(
            milliseconds(0), std::chrono::ceil<milliseconds>(schedule.wakeAt(now, wantFrame, changed) - now));
        const Clock::time_point woken = std::min(now + wait, nextChange);
        if (woken == now) ++run.idleWakes;
        now = woken;
        if (run.idleWakes > 1000) break;
    }
    return run;
}

TEST(StreamSchedule, AFastChangingScreenIsPacedWithoutEverWakingForNothing) {
    // 30 changes a second for 3 s crosses the monitor check between ticks twice or more.
    for (const auto every : {milliseconds(33), milliseconds(10), milliseconds(70)}) {
        const LoopRun run = simulate(every, std::chrono::seconds(3));
        EXPECT_EQ(run.idleWakes, 0) << "change every " << every.count() << " ms";
        EXPECT_GE(run.shortestGap, kTick) << "frames no closer than the minimum interval";
        EXPECT_GE(run.frames, every < kTick ? 44 : 40) << "change every " << every.count() << " ms";
    }
}

TEST(StreamSchedule, AFirstChangeAfterAQuietSpellIsTakenAtOnce) {
    const Clock::time_point start{};
    StreamSchedule schedule(kTick, std::chrono::seconds(1), start);
    schedule.looked(start);
    schedule.frameDelivered(start);
    const auto later = start + std::chrono::milliseconds(500);
    EXPECT_FALSE(schedule.due(start + milliseconds(10), true)) << "paced after a frame";
    EXPECT_TRUE(schedule.due(later, true));
    EXPECT_EQ(schedule.wakeAt(later, false, true), later);
    EXPECT_EQ(schedule.wakeAt(start + milliseconds(10), false, true), start + kTick);
}

TEST(StreamSchedule, AQuietScreenSleepsUntilTheMonitorCheck) {
    const Clock::time_point start{};
    StreamSchedule schedule(kTick, std::chrono::seconds(1), start);
    const auto now = start + milliseconds(200);
    ASSERT_TRUE(schedule.due(now, false)) << "a tick has passed: one look";
    schedule.looked(now);
    EXPECT_EQ(schedule.wakeAt(now, false, false), start + std::chrono::seconds(1));
    EXPECT_EQ(schedule.wakeAt(now, true, false), now + kTick) << "a frame owed: the next tick";
}

}  // namespace
}  // namespace deskling::platform::x11
