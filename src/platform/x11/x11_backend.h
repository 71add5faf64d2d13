#pragma once

#include "platform/desktop_backend.h"
#include "platform/input_preferences.h"
#include "platform/main_queue.h"

#include <string>

namespace deskling::platform::x11 {

// The X server's displays (RandR), screen streams (DAMAGE, MIT-SHM) and input (XTest), each
// with a connection of its own. `displayName` empty: $DISPLAY. An unreachable server still
// gives the services; they answer "not allowed" until it can be reached.
DesktopBackend makeX11Backend(MainQueue& mainQueue, const std::string& displayName,
                              CommandKey commandKey);

}  // namespace deskling::platform::x11
