#pragma once

#include <array>
#include <cstdint>

struct xkb_keymap;

namespace deskling::platform {

// The X key code for each device virtual key code, found by the key's XKB name
// in the server's keymap rather than by assuming the evdev offset, so a server
// with other keycodes still gets the right physical keys.
class XKeyCodes {
public:
    // Every key unmapped.
    XKeyCodes() = default;
    // Looks up every key position of the table in `keymap` (aliases included).
    explicit XKeyCodes(xkb_keymap* keymap);

    // 0 when the key has no X key code on this server.
    std::uint8_t find(std::uint16_t macKeyCode) const;

private:
    std::array<std::uint8_t, 128> codes_{};
};

}  // namespace deskling::platform
