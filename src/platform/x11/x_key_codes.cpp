#include "platform/x11/x_key_codes.h"

#include "platform/keys/mac_keycode_table.h"

#include <xkbcommon/xkbcommon.h>

namespace deskling::platform {
namespace {

std::uint8_t keyCodeNamed(xkb_keymap* keymap, const char* name) {
    if (name == nullptr) {
        return 0;
    }
    const xkb_keycode_t code = xkb_keymap_key_by_name(keymap, name);
    // X key codes are 8..255; anything else cannot be sent through the core protocol.
    return code >= 8 && code <= 255 ? static_cast<std::uint8_t>(code) : 0;
}

}  // namespace

XKeyCodes::XKeyCodes(xkb_keymap* keymap) {
    if (keymap == nullptr) {
        return;
    }
    for (const MacKeyPosition& key : macKeyPositions()) {
        if (key.macKeyCode >= codes_.size()) {
            continue;
        }
        std::uint8_t code = keyCodeNamed(keymap, key.xkbKeyName);
        if (code == 0) {
            code = keyCodeNamed(keymap, key.evdevKeyName);
        }
        codes_[key.macKeyCode] = code;
    }
}

std::uint8_t XKeyCodes::find(std::uint16_t macKeyCode) const {
    return macKeyCode < codes_.size() ? codes_[macKeyCode] : 0;
}

}  // namespace deskling::platform
