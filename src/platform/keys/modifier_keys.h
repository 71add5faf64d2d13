#pragma once

#include "platform/input_events.h"

#include <cstdint>
#include <vector>

namespace deskling::platform {

// One key stroke that a modifier change needs, named by device virtual key code.
struct ModifierStroke {
    enum class Kind { press, release, tap };
    std::uint16_t macKeyCode;
    Kind kind;
    friend bool operator==(const ModifierStroke&, const ModifierStroke&) = default;
};

// Follows the modifier flags of flags-changed events and says which modifier
// keys to press or release so that the desktop holds what the flags say. Caps Lock is a
// lock, not a held key: adding it turns the lock on (if it is off), removing it
// puts the lock back the way it was found. Fn has no PC key and is ignored.
class ModifierKeys {
public:
    // `eventKeyCode` picks the left or right key of a modifier (e.g. right
    // Shift); any other code means the left one. `capsLockOn` is the server's
    // lock state now.
    std::vector<ModifierStroke> change(EventFlags flags, std::uint16_t eventKeyCode,
                                       bool capsLockOn);

    // The strokes that undo everything still held, as for flags 0.
    std::vector<ModifierStroke> releaseAll() { return change(0, 0, false); }

    EventFlags held() const { return held_; }

private:
    EventFlags held_ = 0;
    std::uint16_t heldKey_[4] = {0, 0, 0, 0};  // per held modifier row below
    bool capsLockTurnedOn_ = false;
};

}  // namespace deskling::platform
