#pragma once

#include <optional>
#include <string>

#include "platform/displays.h"
#include "platform/wlroots/wayland_session.h"

namespace deskling::platform::wlroots {

// A Wayland compositor's outputs as displays, the same for every backend that reads them
// (wlroots, KWin): each output with a size is a display, its DisplayID the output's registry
// name, its bounds the xdg-output rectangle, the main one the output at (0, 0). `session`
// null: there is no connection, and `error` says why.
ShareableContent displaysOf(const WaylandSession* session, const std::string& error);
std::optional<DisplayID> mainOutputOf(const WaylandSession* session);
std::optional<DisplayBounds> boundsOf(const WaylandSession* session, DisplayID display);

}  // namespace deskling::platform::wlroots
