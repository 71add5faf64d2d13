#pragma once

#include "platform/input_events.h"
#include "platform/input_preferences.h"
#include "platform/keys/injecting_input_events.h"
#include "platform/x11/x11_input_link.h"
#include "platform/x11/x_key_codes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace deskling::platform {

// Input events injected through XTest on a connection of their own. Pointer
// events move the pointer absolutely, buttons are X buttons 1 (left) and 3
// (right), pixel scrolling becomes wheel clicks (buttons 4/5 vertical, 6/7
// horizontal), keys are pressed by physical position, and flags-changed events
// press or release the modifier keys whose flags they add or remove. The
// Command key and flag press Control or Super, as chosen at construction.
// A lost server is reconnected in the background (see preflight).
// Main thread only.
class X11InputEvents final : public InjectingInputEvents {
public:
    // Connects to `displayName`, or to $DISPLAY when empty. A failed connection
    // leaves an object whose preflight is false and that creates no events.
    explicit X11InputEvents(std::string displayName = {},
                            CommandKey commandKey = CommandKey::control);
    // Lets go of every key and button still held by this object.
    ~X11InputEvents() override;

    X11InputEvents(const X11InputEvents&) = delete;
    X11InputEvents& operator=(const X11InputEvents&) = delete;

    // While the pointer is still on the pixel of the last posted location, that
    // location itself, fraction included: slow motion built from small steps
    // then adds up instead of being rounded away at every step.
    std::optional<EventPoint> pointerLocation() override;
    // Never blocks on the server: when the connection is lost or was never
    // made, a new one is opened on a worker thread (one attempt at a time) and
    // taken over by a later call once it is up; false until then.
    bool preflightPostEventAccess() override;
    bool requestPostEventAccess() override;
    double doubleClickInterval() override;

    // The X key code that a device virtual key code presses here (0: none).
    std::uint8_t xKeyCode(std::uint16_t virtualKey) const {
        return keyCodes_.find(pressedKey(virtualKey));
    }

    static constexpr double kDefaultDoubleClickInterval = 0.5;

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

    void adopt(X11InputLink link);
    void disconnect();
    void noticeLostServer();
    void clickWheel(std::int64_t clicks, std::uint8_t positiveButton, std::uint8_t negativeButton);

    std::string displayName_;
    xcb_connection_t* connection_ = nullptr;
    int screenNumber_ = 0;
    std::uint32_t root_ = 0;
    bool hasXTest_ = false;
    XKeyCodes keyCodes_;
    BackgroundX11InputLink reconnect_;
};

}  // namespace deskling::platform
