#pragma once

#include "platform/x11/xcb_connection.h"

#include <optional>
#include <string>
#include <vector>

namespace deskling::platform::x11 {

// One RandR monitor; its name atom serves as the display id.
struct X11Monitor {
    xcb_atom_t name = XCB_ATOM_NONE;
    bool primary = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Checks that the server can list monitors (RandR 1.5). Empty on success,
// else the reason. Call once per connection before queryMonitors.
std::string prepareMonitorQueries(const XcbConnection& connection);

// The active monitors in the server's order; absent when the query fails.
std::optional<std::vector<X11Monitor>> queryMonitors(const XcbConnection& connection);

// The primary monitor, else the one at (0, 0), else none.
std::optional<X11Monitor> mainMonitor(const std::vector<X11Monitor>& monitors);

std::optional<X11Monitor> findMonitor(const std::vector<X11Monitor>& monitors, xcb_atom_t name);

}  // namespace deskling::platform::x11
