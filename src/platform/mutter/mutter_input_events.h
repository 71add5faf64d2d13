#pragma once

#include "platform/input_events.h"
#include "platform/input_preferences.h"
#include "platform/keys/modifier_keys.h"
#include "platform/keys/scroll_accumulator.h"
#include "platform/mutter/mutter_session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

namespace deskling::platform::mutter {

// Input through the remote desktop session that also records the shared
// display: absolute motion in that stream's pixels, evdev buttons, wheel
// clicks from pixel scrolling, keys by evdev code (their physical position),
// flags-changed events pressing and releasing modifiers, Command as Control
// unless CommandKey::super, Help as Insert. Calls go out without waiting for
// Mutter's reply, in order. Main thread only.
class MutterInputEvents final : public InputEvents {
public:
    MutterInputEvents(std::shared_ptr<MutterDesktop> desktop, CommandKey commandKey);
    // Lets go of every key and button still held through the current session.
    ~MutterInputEvents() override;

    std::unique_ptr<InputEvent> createMouseEvent(InputEventType type, EventPoint location,
                                                 MouseButton button) override;
    std::unique_ptr<InputEvent> createScrollWheelEvent(ScrollUnit unit, std::uint32_t wheelCount,
                                                       std::int32_t wheel1, std::int32_t wheel2,
                                                       std::int32_t wheel3) override;
    std::unique_ptr<InputEvent> createKeyboardEvent(std::uint16_t virtualKey,
                                                    bool keyDown) override;
    void post(const InputEvent& event) override;
    // The last location posted: Mutter does not tell a remote desktop client
    // where the pointer is.
    std::optional<EventPoint> pointerLocation() override;
    // Whether Mutter's remote desktop answers; never waits. Without a session
    // the first post makes one in the background (and is dropped meanwhile).
    bool preflightPostEventAccess() override;
    bool requestPostEventAccess() override;
    double doubleClickInterval() override;

    // The evdev code a device virtual key code presses here (0: none).
    std::uint16_t evdevCode(std::uint16_t virtualKey) const;

    static constexpr double kDefaultDoubleClickInterval = 0.5;

private:
    bool follow(const std::shared_ptr<RemoteSession>& session);
    std::uint16_t pressedKey(std::uint16_t virtualKey) const;
    void moveTo(EventPoint location);
    void button(std::uint32_t code, bool press);
    void key(std::uint16_t code, bool press);
    void scroll(const InputEvent& event);
    void changeFlags(const InputEvent& event);
    void releaseEverything();

    std::shared_ptr<MutterDesktop> desktop_;
    CommandKey commandKey_;
    double doubleClickInterval_ = kDefaultDoubleClickInterval;
    std::shared_ptr<RemoteSession> session_;  // the session posts go to
    ModifierKeys modifiers_;
    ScrollAccumulator vertical_;
    ScrollAccumulator horizontal_;
    std::set<std::uint16_t> heldKeys_;
    std::set<std::uint32_t> heldButtons_;
    std::optional<EventPoint> postedLocation_;
};

}  // namespace deskling::platform::mutter
