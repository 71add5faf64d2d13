#pragma once

#include <optional>

namespace deskling::ui {

// The main window's size in logical pixels: a fixed width, and a height the user may
// change between the two limits.
struct WindowGeometry {
    static constexpr int width = 500;
    static constexpr int minimumHeight = 400;
    static constexpr int maximumHeight = 1200;
    static constexpr int largestInitialHeight = 760;
    static constexpr int screenMargin = 80;
    // Assumed when there is no screen to measure.
    static constexpr int fallbackAvailableHeight = 900;

    // The height the window opens with: the screen's available height less the margin,
    // kept between the minimum height and the largest initial height.
    static int initialHeight(std::optional<int> availableScreenHeight);
};

}  // namespace deskling::ui
