#pragma once

#include "platform/displays.h"

#include <optional>
#include <string>
#include <vector>

typedef struct _GVariant GVariant;

namespace deskling::platform::mutter {

// One monitor that shows part of the desktop, as DisplayConfig describes it.
struct MutterMonitor {
    std::string connector;  // "Meta-0", "eDP-1": what screen casting records by
    DisplayID displayID = 0;
    // Where it lies in the desktop's logical coordinates (those of the pointer).
    int x = 0;
    int y = 0;
    int logicalWidth = 0;
    int logicalHeight = 0;
    // The size of its picture in pixels (its current mode, rotated as shown).
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool primary = false;

    friend bool operator==(const MutterMonitor&, const MutterMonitor&) = default;
};

// A display id that stays the same for a connector across sessions and restarts.
DisplayID displayIDForConnector(const std::string& connector);

// The enabled monitors in a reply to DisplayConfig.GetCurrentState, or nothing
// with `error` set when the reply is not of that shape. Monitors with values no
// real monitor has (no current mode, empty or huge sizes, a bad scale) are left
// out rather than trusted.
std::optional<std::vector<MutterMonitor>> parseCurrentState(GVariant* reply, std::string& error);

// The primary monitor, else the one at (0, 0), else none.
std::optional<MutterMonitor> mainMonitor(const std::vector<MutterMonitor>& monitors);

std::optional<MutterMonitor> findMonitor(const std::vector<MutterMonitor>& monitors,
                                         DisplayID displayID);

}  // namespace deskling::platform::mutter
