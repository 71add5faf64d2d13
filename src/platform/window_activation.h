#pragma once

#include <cstdint>
#include <string_view>

namespace deskling::platform {

// The launch time in an X11 startup id ("…_TIME<n>"), the X server timestamp of the user's
// action that started it; 0 (X11's CurrentTime) when it carries none.
[[nodiscard]] std::uint32_t startupTimestamp(std::string_view startupID);

// Asks the X11 window manager to activate the top-level window `window` of this program for a
// launch with `startupID` (DESKTOP_STARTUP_ID): _NET_ACTIVE_WINDOW with the launch's time, so
// that focus-stealing prevention sees the user's own action; without a window manager, the
// input focus and the top of the stack directly. False when the display cannot be reached.
bool activateX11Window(std::uint32_t window, std::string_view startupID);

}  // namespace deskling::platform
