#pragma once

#include "platform/input_events.h"
#include "platform/input_preferences.h"
#include "platform/keys/modifier_keys.h"
#include "platform/keys/scroll_accumulator.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

namespace deskling::platform {

// What injecting input means on every desktop, over the few primitives a
// backend has: events are made only while input can be posted, and pointer
// events only for finite points; a click moves the pointer there first;
// keys are pressed by physical position, Command as Control unless the
// command key is Super; flags-changed events press and release modifier
// keys (ModifierKeys); pixel scrolling becomes wheel clicks with the
// remainder carried (ScrollAccumulator), lines whole clicks; the keys and
// buttons held are remembered, so releaseEverything() can let go of them.
// Main thread only.
class InjectingInputEvents : public InputEvents {
public:
    explicit InjectingInputEvents(CommandKey commandKey);

    std::unique_ptr<InputEvent> createMouseEvent(InputEventType type, EventPoint location,
                                                 MouseButton button) final;
    std::unique_ptr<InputEvent> createScrollWheelEvent(ScrollUnit unit, std::uint32_t wheelCount,
                                                       std::int32_t wheel1, std::int32_t wheel2,
                                                       std::int32_t wheel3) final;
    std::unique_ptr<InputEvent> createKeyboardEvent(std::uint16_t virtualKey,
                                                    bool keyDown) final;
    void post(const InputEvent& event) final;
    // The last posted location: most desktops tell a client nothing of a
    // pointer outside its own windows.
    std::optional<EventPoint> pointerLocation() override { return postedLocation_; }

    // The device virtual key code whose key is pressed for `virtualKey`.
    [[nodiscard]] std::uint16_t pressedKey(std::uint16_t virtualKey) const;

protected:
    // Whether events can be made now.
    [[nodiscard]] virtual bool canPost() const = 0;
    // Asked before each posted event; false drops it.
    virtual bool beginPost() { return canPost(); }
    // After each posted event, to send what was queued.
    virtual void endPost() {}
    // The backend's code of the key at this device key code's position; 0: none here.
    [[nodiscard]] virtual std::uint32_t keyCode(std::uint16_t macKeyCode) const = 0;
    [[nodiscard]] virtual std::uint32_t buttonCode(MouseButton button) const = 0;
    virtual void sendMotion(EventPoint location) = 0;  // finite
    virtual void sendButton(std::uint32_t code, bool press) = 0;
    virtual void sendKey(std::uint32_t code, bool press) = 0;
    // Whole wheel clicks, positive upwards and leftwards, as the device counts them.
    virtual void sendWheel(std::int64_t verticalClicks, std::int64_t horizontalClicks) = 0;
    // Whether Caps Lock is on now; asked only when Caps Lock is to be turned on.
    virtual bool capsLockOn() = 0;

    // Lets go of every modifier, key and button still held. Call while input can be posted.
    void releaseEverything();
    // Forgets what is held and carried, as for a new connection, which holds nothing.
    // The posted location stays: the pointer has not moved.
    void forgetHeld();
    [[nodiscard]] const std::optional<EventPoint>& postedLocation() const {
        return postedLocation_;
    }
    void forgetPostedLocation() { postedLocation_.reset(); }

private:
    void moveTo(EventPoint location);
    void button(std::uint32_t code, bool press);
    void key(std::uint32_t code, bool press);
    void pressByPosition(std::uint16_t macKeyCode, ModifierStroke::Kind kind);
    void scroll(const InputEvent& event);
    void changeFlags(const InputEvent& event);

    const CommandKey commandKey_;
    ModifierKeys modifiers_;
    ScrollAccumulator vertical_;
    ScrollAccumulator horizontal_;
    std::set<std::uint32_t> heldKeys_;
    std::set<std::uint32_t> heldButtons_;
    std::optional<EventPoint> postedLocation_;  // the last absolute move, unrounded
};

}  // namespace deskling::platform
