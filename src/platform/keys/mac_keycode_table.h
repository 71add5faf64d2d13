#pragma once

#include <cstdint>
#include <span>

namespace deskling::platform {

// Where a device (Apple) virtual key code sits on a PC keyboard: its Linux evdev
// code and its XKB key name. Keys are matched by physical position, so the
// user's X keyboard layout decides which character a key types.
struct MacKeyPosition {
    std::uint16_t macKeyCode;
    std::uint16_t evdevCode;
    const char* xkbKeyName;
    // The same key's name in xkeyboard-config's evdev keycodes when it spells it
    // differently, else null.
    const char* evdevKeyName;
};

// Every key that has a position, ordered by macKeyCode. Fn is absent: X has no
// key for it.
std::span<const MacKeyPosition> macKeyPositions();

// The position of `macKeyCode`, or null when the key has none.
const MacKeyPosition* findMacKeyPosition(std::uint16_t macKeyCode);

}  // namespace deskling::platform
