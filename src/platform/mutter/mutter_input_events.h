#pragma once

#include "platform/input_events.h"
#include "platform/input_preferences.h"
#include "platform/keys/injecting_input_events.h"
#include "platform/mutter/mutter_session.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace deskling::platform::mutter {

// Input through the remote desktop session that also records the shared
// display: absolute motion in that stream's pixels, evdev buttons, wheel
// clicks from pixel scrolling, keys by evdev code (their physical position),
// flags-changed events pressing and releasing modifiers, Command as Control
// unless CommandKey::super, Help as Insert. Calls go out without waiting for
// Mutter's reply, in order. Main thread only.
class MutterInputEvents final : public InjectingInputEvents {
public:
    MutterInputEvents(std::shared_ptr<MutterDesktop> desktop, CommandKey commandKey);
    // Lets go of every key and button still held through the current session.
    ~MutterInputEvents() override;

    // The pointer location is the last one posted: Mutter does not tell a remote desktop
    // client where the pointer is.
    // Whether Mutter's remote desktop answers; never waits. Without a session
    // the first post makes one in the background (and is dropped meanwhile).
    bool preflightPostEventAccess() override;
    bool requestPostEventAccess() override;
    AccessProblem postEventProblem() override;
    double doubleClickInterval() override;

    // The evdev code a device virtual key code presses here (0: none).
    std::uint16_t evdevCode(std::uint16_t virtualKey) const {
        return std::uint16_t(keyCode(pressedKey(virtualKey)));
    }

    static constexpr double kDefaultDoubleClickInterval = 0.5;

private:
    bool canPost() const override;
    // Follows the desktop's current session, making one in the background when there is none.
    bool beginPost() override;
    std::uint32_t keyCode(std::uint16_t macKeyCode) const override;
    std::uint32_t buttonCode(MouseButton button) const override;
    void sendMotion(EventPoint location) override;
    void sendButton(std::uint32_t code, bool press) override;
    void sendKey(std::uint32_t code, bool press) override;
    void sendWheel(std::int64_t verticalClicks, std::int64_t horizontalClicks) override;
    bool capsLockOn() override;

    std::shared_ptr<MutterDesktop> desktop_;
    double doubleClickInterval_ = kDefaultDoubleClickInterval;
    std::shared_ptr<RemoteSession> session_;  // the session posts go to
};

}  // namespace deskling::platform::mutter
