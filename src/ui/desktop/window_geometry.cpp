#include "ui/desktop/window_geometry.h"

#include <algorithm>

namespace deskling::ui {

int WindowGeometry::initialHeight(std::optional<int> availableScreenHeight) {
    const int height = availableScreenHeight.value_or(fallbackAvailableHeight) - screenMargin;
    return std::min(std::max(height, minimumHeight), largestInitialHeight);
}

}  // namespace deskling::ui
