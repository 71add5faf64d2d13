// The device's trackpad and keyboard input, turned into system input events that stay
// on the shared display.

#include "host/mac_host.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace deskling {

namespace {

using platform::EventFlags;
using platform::EventPoint;
using platform::InputEventType;
using platform::MouseButton;

struct ModifierKey {
    KeyboardModifier modifier;
    EventFlags mask;
    std::uint16_t keyCode;
};

// Press order is row order, release order the reverse.
constexpr std::array<ModifierKey, 6> modifierKeys = {{
    {KeyboardModifier::control, platform::EventFlag::control, 59},
    {KeyboardModifier::option, platform::EventFlag::alternate, 58},
    {KeyboardModifier::shift, platform::EventFlag::shift, 56},
    {KeyboardModifier::command, platform::EventFlag::command, 55},
    {KeyboardModifier::capsLock, platform::EventFlag::alphaShift, 57},
    {KeyboardModifier::function, platform::EventFlag::secondaryFunction, 63},
}};

EventPoint clamped(EventPoint point, const platform::DisplayBounds& bounds) {
    return {std::min(std::max(point.x, bounds.minX()), bounds.maxX() - 1),
            std::min(std::max(point.y, bounds.minY()), bounds.maxY() - 1)};
}

// Halves away from zero; beyond the 32-bit range the wheel saturates.
std::int32_t wheelDelta(double value) {
    const double rounded = std::round(value);
    return static_cast<std::int32_t>(std::clamp(rounded, double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

void MacHost::handle(const RemoteInput& input) {
    if (!services_.input.preflightPostEventAccess()) return;
    if (!std::isfinite(input.x) || !std::isfinite(input.y)) return;
    if (std::abs(input.y) > maximumInputMagnitude || std::abs(input.x) > maximumInputMagnitude)
        return;
    if (!display_) return;
    // A display that is gone has no bounds to keep the pointer in.
    const auto bounds = services_.displays.displayBounds(display_->displayID);
    if (!bounds) return;

    const EventPoint current =
        services_.input.pointerLocation().value_or(EventPoint{bounds->midX(), bounds->midY()});
    const EventPoint point = clamped(current, *bounds);
    auto& events = services_.input;

    auto postMouse = [&](InputEventType type, EventPoint at, MouseButton button,
                         std::optional<std::int64_t> clickState) {
        if (auto event = events.createMouseEvent(type, at, button)) {
            if (clickState) event->setClickState(*clickState);
            events.post(*event);
        }
    };

    switch (input.action) {
        case RemoteInput::Action::move: {
            const EventPoint target = clamped(
                {point.x + pointerGain * input.x, point.y + pointerGain * input.y}, *bounds);
            postMouse(mouseIsDown_ ? InputEventType::leftMouseDragged : InputEventType::mouseMoved,
                      target, MouseButton::left, std::nullopt);
            break;
        }
        case RemoteInput::Action::leftClick: {
            const double now = services_.mainQueue.now();
            const double elapsed = now - lastClickAt_;
            const bool isDouble = elapsed <= events.doubleClickInterval() &&
                                  std::hypot(point.x - lastClickPoint_.x,
                                             point.y - lastClickPoint_.y) < doubleClickRadius;
            const std::int64_t clickState = isDouble ? 2 : 1;
            postMouse(InputEventType::leftMouseDown, point, MouseButton::left, clickState);
            postMouse(InputEventType::leftMouseUp, point, MouseButton::left, clickState);
            lastClickAt_ = isDouble ? distantPast : now;
            lastClickPoint_ = point;
            break;
        }
        case RemoteInput::Action::rightClick:
            postMouse(InputEventType::rightMouseDown, point, MouseButton::right, 1);
            postMouse(InputEventType::rightMouseUp, point, MouseButton::right, 1);
            break;
        case RemoteInput::Action::buttonDown:
            mouseIsDown_ = true;
            postMouse(InputEventType::leftMouseDown, point, MouseButton::left, 1);
            break;
        case RemoteInput::Action::buttonUp:
            if (!mouseIsDown_) break;
            releaseButton();
            mouseIsDown_ = false;
            break;
        case RemoteInput::Action::scroll:
            if (auto event = events.createScrollWheelEvent(
                    platform::ScrollUnit::pixel, 2, wheelDelta(input.y), wheelDelta(input.x), 0)) {
                events.post(*event);
            }
            break;
        case RemoteInput::Action::keyPress:
            if (!input.keyCode || *input.keyCode > maximumKeyCode) break;
            postKey(*input.keyCode, input.modifiers.value_or(std::vector<KeyboardModifier>{}));
            break;
    }
}

void MacHost::postKey(std::uint16_t keyCode, const std::vector<KeyboardModifier>& modifiers) {
    auto& events = services_.input;
    std::vector<const ModifierKey*> active;
    for (const ModifierKey& row : modifierKeys) {
        if (std::find(modifiers.begin(), modifiers.end(), row.modifier) != modifiers.end()) {
            active.push_back(&row);
        }
    }
    auto postFlagsChange = [&](const ModifierKey& row, bool down, EventFlags flags) {
        if (auto event = events.createKeyboardEvent(row.keyCode, down)) {
            event->setType(InputEventType::flagsChanged);
            event->setFlags(flags);
            events.post(*event);
        }
    };
    auto postKeyEvent = [&](bool down, EventFlags flags) {
        if (auto event = events.createKeyboardEvent(keyCode, down)) {
            event->setFlags(flags);
            events.post(*event);
        }
    };

    EventFlags flags = 0;
    for (const ModifierKey* row : active) {
        flags |= row->mask;
        postFlagsChange(*row, true, flags);
    }
    postKeyEvent(true, flags);
    postKeyEvent(false, flags);
    for (auto row = active.rbegin(); row != active.rend(); ++row) {
        flags &= ~(*row)->mask;
        postFlagsChange(**row, false, flags);
    }
}

void MacHost::releaseButton() {
    auto& events = services_.input;
    const EventPoint at = events.pointerLocation().value_or(EventPoint{0, 0});
    if (auto event = events.createMouseEvent(InputEventType::leftMouseUp, at, MouseButton::left)) {
        event->setClickState(1);
        events.post(*event);
    }
}

}  // namespace deskling
