#pragma once

#include "platform/input_preferences.h"
#include "platform/keys/injecting_input_events.h"
#include "platform/x11/x_key_codes.h"

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace deskling::platform {

// Sends events through XTest on a connection it does not own. Pointer events move the pointer
// absolutely, buttons are X buttons 1 (left) and 3 (right), pixel scrolling becomes wheel
// clicks (buttons 4/5 vertical, 6/7 horizontal), keys are pressed by physical position, and
// flags-changed events press or release the modifier keys whose flags they add or remove.
// Used by the injection thread alone, which may wait on the server: nothing here is bounded.
class X11InputInjector final : public InjectingInputEvents {
public:
    X11InputInjector(xcb_connection_t* connection, std::uint32_t root, bool hasXTest,
                     XKeyCodes keyCodes, CommandKey commandKey);

    // The pointer's pixel and whether Caps Lock is on, asked of the server; nothing once the
    // connection failed.
    struct PointerState {
        std::int16_t x = 0;
        std::int16_t y = 0;
        bool capsLock = false;
    };
    std::optional<PointerState> queryPointer();
    // Waits until the server has taken everything sent so far.
    void sync();
    using InjectingInputEvents::releaseEverything;

    // Not asked of this object: the owner on the main thread answers these.
    bool preflightPostEventAccess() override { return canPost(); }
    bool requestPostEventAccess() override { return canPost(); }
    double doubleClickInterval() override { return 0.5; }

private:
    bool canPost() const override;
    void endPost() override;
    std::uint32_t keyCode(std::uint16_t macKeyCode) const override;
    std::uint32_t buttonCode(MouseButton button) const override;
    void sendMotion(EventPoint location) override;
    void sendButton(std::uint32_t code, bool press) override;
    void sendKey(std::uint32_t code, bool press) override;
    void sendWheel(std::int64_t verticalClicks, std::int64_t horizontalClicks) override;
    bool capsLockOn() override;
    void clickWheel(std::int64_t clicks, std::uint8_t positiveButton, std::uint8_t negativeButton);

    xcb_connection_t* connection_;
    std::uint32_t root_;
    bool hasXTest_;
    XKeyCodes keyCodes_;
};

// The pixel an X server puts the pointer on for a location: the nearest, within X's range.
std::int16_t toXCoordinate(double value);

// Events whose location the pointer is first moved to.
bool movesPointer(InputEventType type);

}  // namespace deskling::platform
