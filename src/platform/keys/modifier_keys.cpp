#include "platform/keys/modifier_keys.h"

#include <cstddef>

namespace deskling::platform {
namespace {

// Press order of the held modifiers; releases go in reverse.
struct ModifierRow {
    EventFlags mask;
    std::uint16_t leftKey;
    std::uint16_t rightKey;
};
constexpr ModifierRow kHeldRows[] = {
    {EventFlag::control, 59, 62},
    {EventFlag::alternate, 58, 61},
    {EventFlag::shift, 56, 60},
    {EventFlag::command, 55, 54},
};
constexpr std::uint16_t kCapsLockKey = 57;

}  // namespace

std::vector<ModifierStroke> ModifierKeys::change(EventFlags flags, std::uint16_t eventKeyCode,
                                                 bool capsLockOn) {
    std::vector<ModifierStroke> strokes;
    const bool capsWanted = (flags & EventFlag::alphaShift) != 0;
    const bool capsHeld = (held_ & EventFlag::alphaShift) != 0;

    // Releases first, in reverse press order, so that e.g. Shift+Command going
    // to Command alone never has a moment with neither held.
    if (capsHeld && !capsWanted) {
        if (capsLockTurnedOn_) {
            strokes.push_back({kCapsLockKey, ModifierStroke::Kind::tap});
        }
        capsLockTurnedOn_ = false;
        held_ &= ~EventFlag::alphaShift;
    }
    for (std::size_t i = std::size(kHeldRows); i-- > 0;) {
        const ModifierRow& row = kHeldRows[i];
        if ((held_ & row.mask) && !(flags & row.mask)) {
            strokes.push_back({heldKey_[i], ModifierStroke::Kind::release});
            held_ &= ~row.mask;
        }
    }
    for (std::size_t i = 0; i < std::size(kHeldRows); ++i) {
        const ModifierRow& row = kHeldRows[i];
        if (!(held_ & row.mask) && (flags & row.mask)) {
            heldKey_[i] = eventKeyCode == row.rightKey ? row.rightKey : row.leftKey;
            strokes.push_back({heldKey_[i], ModifierStroke::Kind::press});
            held_ |= row.mask;
        }
    }
    if (!capsHeld && capsWanted) {
        capsLockTurnedOn_ = !capsLockOn;
        if (capsLockTurnedOn_) {
            strokes.push_back({kCapsLockKey, ModifierStroke::Kind::tap});
        }
        held_ |= EventFlag::alphaShift;
    }
    return strokes;
}

}  // namespace deskling::platform
