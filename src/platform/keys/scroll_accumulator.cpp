#include "platform/keys/scroll_accumulator.h"

#include <algorithm>

namespace deskling::platform {

ScrollAccumulator::ScrollAccumulator(std::int64_t unitsPerClick)
    : unitsPerClick_(std::max<std::int64_t>(1, unitsPerClick)) {}

std::int64_t ScrollAccumulator::add(std::int64_t delta) {
    if ((delta > 0 && carry_ < 0) || (delta < 0 && carry_ > 0)) {
        carry_ = 0;
    }
    carry_ += delta;
    std::int64_t clicks = carry_ / unitsPerClick_;  // truncates toward zero
    carry_ -= clicks * unitsPerClick_;
    if (clicks > kMaxClicksPerDelta || clicks < -kMaxClicksPerDelta) {
        clicks = std::clamp(clicks, -kMaxClicksPerDelta, kMaxClicksPerDelta);
        carry_ = 0;
    }
    return clicks;
}

}  // namespace deskling::platform
