#pragma once

#include <cstdint>

namespace deskling::platform {

// Turns pixel scroll deltas on one axis into whole wheel clicks. What does not
// make a whole click yet is carried into the next delta, so slow trackpad
// scrolling still moves content instead of being rounded away.
class ScrollAccumulator {
public:
    // A wheel click in common X clients (GTK, Qt, browsers) scrolls about three
    // text lines, 40–60 px. At 48 px per click a trackpad swipe moves content
    // about as far as the fingers travelled: a 10 px nudge is carried, not
    // lost (no crawl), and a 500 px fling gives ten clicks, not fifty (no fly).
    static constexpr std::int64_t kPixelsPerClick = 48;
    // At most this many clicks come out of one delta; the rest is dropped, so a
    // bogus delta cannot flood the server with button presses.
    static constexpr std::int64_t kMaxClicksPerDelta = 64;

    explicit ScrollAccumulator(std::int64_t unitsPerClick = kPixelsPerClick);

    // Adds a delta and returns the whole clicks now due, with the delta's sign.
    // A delta against the carried direction drops the carry first: a reversal
    // should not have to cancel a stale partial step before it shows.
    std::int64_t add(std::int64_t delta);

    std::int64_t carried() const { return carry_; }
    void reset() { carry_ = 0; }

private:
    std::int64_t unitsPerClick_;
    std::int64_t carry_ = 0;
};

}  // namespace deskling::platform
