#pragma once

#include <xcb/xcb.h>

#include <string>

namespace deskling::platform::x11 {

// xcb_connect (empty name: $DISPLAY) that any thread may call: libXau, which it asks for the
// authority, keeps its file name in a static buffer, so two threads connecting at once (the
// grabber and the input thread) would race on it.
xcb_connection_t* connectToDisplay(const std::string& displayName, int* screenNumber);

}  // namespace deskling::platform::x11
