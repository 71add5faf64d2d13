#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/access_problem.h"

namespace deskling::platform {

// Event kinds, numbered as the device-side input vocabulary numbers them so the
// host can pass its values through unchanged.
enum class InputEventType : std::uint32_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
};

enum class MouseButton : std::uint32_t {
    left = 0,
    right = 1,
};

enum class ScrollUnit : std::uint32_t {
    pixel = 0,
    line = 1,
};

// Modifier flag bits carried by keyboard and flags-changed events.
using EventFlags = std::uint64_t;
namespace EventFlag {
inline constexpr EventFlags alphaShift = 0x10000;  // Caps Lock
inline constexpr EventFlags shift = 0x20000;
inline constexpr EventFlags control = 0x40000;
inline constexpr EventFlags alternate = 0x80000;  // Option
inline constexpr EventFlags command = 0x100000;
inline constexpr EventFlags secondaryFunction = 0x800000;  // Fn
}  // namespace EventFlag

// A point in root-window coordinates: pixels, origin at the top-left of the
// screen, y growing downwards (the same space as display bounds).
struct EventPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const EventPoint&, const EventPoint&) = default;
};

// One input event, created by an InputEvents service and adjusted before it is
// posted. A plain value: fakes and tests can build and check it directly.
class InputEvent {
public:
    static InputEvent mouse(InputEventType type, EventPoint location, MouseButton button);
    static InputEvent keyboard(std::uint16_t virtualKey, bool keyDown);
    static InputEvent scrollWheel(ScrollUnit unit, std::uint32_t wheelCount, std::int32_t wheel1,
                                  std::int32_t wheel2, std::int32_t wheel3);

    InputEventType type() const { return type_; }
    // A keyboard event turned into a modifier change is posted as flags-changed.
    void setType(InputEventType type) { type_ = type; }

    EventFlags flags() const { return flags_; }
    void setFlags(EventFlags flags) { flags_ = flags; }

    // Mouse click state: 1 for a single click, 2 for the second of a double click.
    std::int64_t clickState() const { return clickState_; }
    void setClickState(std::int64_t state) { clickState_ = state; }

    EventPoint location() const { return location_; }
    MouseButton button() const { return button_; }

    std::uint16_t keyCode() const { return keyCode_; }

    ScrollUnit scrollUnit() const { return scrollUnit_; }
    std::uint32_t wheelCount() const { return wheelCount_; }
    // Wheel 1 is vertical (positive scrolls up), wheel 2 horizontal (positive
    // scrolls left), wheel 3 is unused by pointing devices we know of.
    std::int32_t wheel1() const { return wheels_[0]; }
    std::int32_t wheel2() const { return wheels_[1]; }
    std::int32_t wheel3() const { return wheels_[2]; }

    friend bool operator==(const InputEvent&, const InputEvent&) = default;

private:
    InputEventType type_ = InputEventType::mouseMoved;
    EventFlags flags_ = 0;
    std::int64_t clickState_ = 0;
    EventPoint location_;
    MouseButton button_ = MouseButton::left;
    std::uint16_t keyCode_ = 0;
    ScrollUnit scrollUnit_ = ScrollUnit::pixel;
    std::uint32_t wheelCount_ = 0;
    std::int32_t wheels_[3] = {0, 0, 0};
};

inline InputEvent InputEvent::mouse(InputEventType type, EventPoint location, MouseButton button) {
    InputEvent event;
    event.type_ = type;
    event.location_ = location;
    event.button_ = button;
    return event;
}

inline InputEvent InputEvent::keyboard(std::uint16_t virtualKey, bool keyDown) {
    InputEvent event;
    event.type_ = keyDown ? InputEventType::keyDown : InputEventType::keyUp;
    event.keyCode_ = virtualKey;
    return event;
}

inline InputEvent InputEvent::scrollWheel(ScrollUnit unit, std::uint32_t wheelCount,
                                          std::int32_t wheel1, std::int32_t wheel2,
                                          std::int32_t wheel3) {
    InputEvent event;
    event.type_ = InputEventType::scrollWheel;
    event.scrollUnit_ = unit;
    event.wheelCount_ = wheelCount;
    event.wheels_[0] = wheel1;
    event.wheels_[1] = wheel2;
    event.wheels_[2] = wheel3;
    return event;
}

// Synthetic input for the whole desktop: pointer, buttons, wheel and keys, as if
// they came from local hardware. Main thread only.
class InputEvents {
public:
    virtual ~InputEvents() = default;

    // Each create* returns null when no event can be made (for instance the
    // display is gone); the caller then skips that one event.
    virtual std::unique_ptr<InputEvent> createMouseEvent(InputEventType type, EventPoint location,
                                                         MouseButton button) = 0;
    // Deltas in `unit`s; with pixels, fractions of a wheel step are kept until
    // they add up to whole steps.
    virtual std::unique_ptr<InputEvent> createScrollWheelEvent(ScrollUnit unit,
                                                               std::uint32_t wheelCount,
                                                               std::int32_t wheel1,
                                                               std::int32_t wheel2,
                                                               std::int32_t wheel3) = 0;
    // `virtualKey` is the device's (Apple) virtual key code, a physical key position.
    virtual std::unique_ptr<InputEvent> createKeyboardEvent(std::uint16_t virtualKey,
                                                            bool keyDown) = 0;

    // Delivers the event to the system at the hardware level, in call order. A
    // backend may hand it to a thread of its own and return before it arrives.
    // Keys without a counterpart on this system post nothing.
    virtual void post(const InputEvent& event) = 0;

    // Where the pointer is now as far as known without waiting on the system, or
    // nothing when it cannot be read.
    virtual std::optional<EventPoint> pointerLocation() = 0;

    // Whether this process may post input events. Without side effects.
    virtual bool preflightPostEventAccess() = 0;
    // Asks for the permission where the system can grant it; returns whether it
    // is allowed now.
    virtual bool requestPostEventAccess() = 0;
    // What the last preflight or request found in the way; an empty cause when nothing was,
    // or when the desktop cannot say. Never waits.
    [[nodiscard]] virtual AccessProblem postEventProblem() { return {}; }

    // The desktop's double-click interval in seconds.
    virtual double doubleClickInterval() = 0;
};

}  // namespace deskling::platform
