#include "capture/output_size.h"

#include <algorithm>
#include <cmath>

namespace deskling {

namespace {

constexpr double kMaximumWidth = 1440.0;
constexpr double kMaximumHeight = 1000.0;

int evenSide(double scaled) {
    // Truncate toward zero, then round down to even; never below 2.
    const double n = std::trunc(scaled);
    if (!(n >= 2.0)) {
        return 2;
    }
    const auto whole = static_cast<long long>(std::min(n, 1.0e9));
    return static_cast<int>(whole - whole % 2);
}

}  // namespace

FrameSize outputSize(int displayWidth, int displayHeight) {
    const double width = displayWidth;
    const double height = displayHeight;
    double scale = 1.0;
    if (width > 0) {
        scale = std::min(scale, kMaximumWidth / width);
    }
    if (height > 0) {
        scale = std::min(scale, kMaximumHeight / height);
    }
    return {evenSide(width * scale), evenSide(height * scale)};
}

}  // namespace deskling
