#include "platform/x11/xcb_connect.h"

#include <mutex>

namespace deskling::platform::x11 {

xcb_connection_t* connectToDisplay(const std::string& displayName, int* screenNumber) {
    static std::mutex connecting;
    const std::lock_guard lock(connecting);
    return xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), screenNumber);
}

}  // namespace deskling::platform::x11
