#pragma once

#include "platform/x11/xcb_connection.h"

#include <cstdint>

namespace deskling::platform::x11 {

// Tells when the pointer may have moved or changed shape, from events rather than polling:
// XInput 2 raw motion (any pointer device, XTEST included) and XFixes cursor notifications.
// A still pointer then costs no wake-ups. Servers without XInput 2 leave it not event-driven,
// and the caller keeps polling.
class CursorWatch {
public:
    // Selects the events on the root window; call once XFixes's version has been asked.
    explicit CursorWatch(XcbConnection& connection);

    [[nodiscard]] bool eventDriven() const { return xinputOpcode_ != 0; }
    // Whether `event` says the cursor may look different or be somewhere else now.
    [[nodiscard]] bool signalsChange(const xcb_generic_event_t& event) const;

private:
    std::uint8_t xinputOpcode_ = 0;
    std::uint8_t cursorNotify_ = 0;
};

}  // namespace deskling::platform::x11
