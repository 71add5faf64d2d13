#include "platform/keys/injecting_input_events.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace deskling::platform {
namespace {

// Device virtual key codes of the keys that the Command key may stand for.
constexpr std::uint16_t kLeftCommandKey = 55, kRightCommandKey = 54;
constexpr std::uint16_t kLeftControlKey = 59, kRightControlKey = 62;

bool validLocation(EventPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

InjectingInputEvents::InjectingInputEvents(CommandKey commandKey) : commandKey_(commandKey) {}

std::unique_ptr<InputEvent> InjectingInputEvents::createMouseEvent(InputEventType type,
                                                                   EventPoint location,
                                                                   MouseButton button) {
    if (!canPost() || !validLocation(location)) {
        return nullptr;
    }
    return std::make_unique<InputEvent>(InputEvent::mouse(type, location, button));
}

std::unique_ptr<InputEvent> InjectingInputEvents::createScrollWheelEvent(
    ScrollUnit unit, std::uint32_t wheelCount, std::int32_t wheel1, std::int32_t wheel2,
    std::int32_t wheel3) {
    if (!canPost() || wheelCount < 1 || wheelCount > 3) {
        return nullptr;
    }
    return std::make_unique<InputEvent>(
        InputEvent::scrollWheel(unit, wheelCount, wheel1, wheel2, wheel3));
}

std::unique_ptr<InputEvent> InjectingInputEvents::createKeyboardEvent(std::uint16_t virtualKey,
                                                                      bool keyDown) {
    if (!canPost()) {
        return nullptr;
    }
    return std::make_unique<InputEvent>(InputEvent::keyboard(virtualKey, keyDown));
}

void InjectingInputEvents::post(const InputEvent& event) {
    if (!beginPost()) {
        return;
    }
    switch (event.type()) {
        case InputEventType::mouseMoved:
        case InputEventType::leftMouseDragged:
            moveTo(event.location());
            break;
        case InputEventType::leftMouseDown:
        case InputEventType::leftMouseUp:
        case InputEventType::rightMouseDown:
        case InputEventType::rightMouseUp: {
            const bool left = event.type() == InputEventType::leftMouseDown ||
                              event.type() == InputEventType::leftMouseUp;
            const bool press = event.type() == InputEventType::leftMouseDown ||
                               event.type() == InputEventType::rightMouseDown;
            // Clients count double clicks from the timing of the presses themselves; the
            // click state has nothing to carry it.
            moveTo(event.location());
            button(buttonCode(left ? MouseButton::left : MouseButton::right), press);
            break;
        }
        case InputEventType::keyDown:
        case InputEventType::keyUp:
            // Modifiers are held keys, pressed by flags-changed events; the flags on the key
            // event itself have no counterpart.
            if (const std::uint32_t code = keyCode(pressedKey(event.keyCode())); code != 0) {
                key(code, event.type() == InputEventType::keyDown);
            }
            break;
        case InputEventType::flagsChanged:
            changeFlags(event);
            break;
        case InputEventType::scrollWheel:
            scroll(event);
            break;
    }
    endPost();
}

std::uint16_t InjectingInputEvents::pressedKey(std::uint16_t virtualKey) const {
    if (commandKey_ == CommandKey::control) {
        if (virtualKey == kLeftCommandKey) return kLeftControlKey;
        if (virtualKey == kRightCommandKey) return kRightControlKey;
    }
    return virtualKey;
}

void InjectingInputEvents::moveTo(EventPoint location) {
    if (!validLocation(location)) {
        return;
    }
    sendMotion(location);
    postedLocation_ = location;
}

void InjectingInputEvents::button(std::uint32_t code, bool press) {
    sendButton(code, press);
    if (press) {
        heldButtons_.insert(code);
    } else {
        heldButtons_.erase(code);
    }
}

void InjectingInputEvents::key(std::uint32_t code, bool press) {
    sendKey(code, press);
    if (press) {
        heldKeys_.insert(code);
    } else {
        heldKeys_.erase(code);
    }
}

void InjectingInputEvents::pressByPosition(std::uint16_t macKeyCode, ModifierStroke::Kind kind) {
    const std::uint32_t code = keyCode(macKeyCode);
    if (code == 0) {
        return;
    }
    if (kind != ModifierStroke::Kind::release) {
        key(code, true);
    }
    if (kind != ModifierStroke::Kind::press) {
        key(code, false);
    }
}

void InjectingInputEvents::scroll(const InputEvent& event) {
    const std::int64_t vertical = event.wheel1();
    const std::int64_t horizontal = event.wheelCount() >= 2 ? event.wheel2() : 0;
    if (event.scrollUnit() == ScrollUnit::line) {
        // Whole lines are whole clicks.
        const auto bounded = [](std::int64_t v) {
            return std::clamp(v, -ScrollAccumulator::kMaxClicksPerDelta,
                              ScrollAccumulator::kMaxClicksPerDelta);
        };
        sendWheel(bounded(vertical), bounded(horizontal));
        return;
    }
    sendWheel(vertical_.add(vertical), horizontal_.add(horizontal));
}

void InjectingInputEvents::changeFlags(const InputEvent& event) {
    EventFlags flags = event.flags();
    if (commandKey_ == CommandKey::control && (flags & EventFlag::command)) {
        // Command and Control are then one key: held while either flag is, pressed once,
        // let go only when neither is left.
        flags = (flags & ~EventFlag::command) | EventFlag::control;
    }
    const bool addsCapsLock =
        (flags & EventFlag::alphaShift) && !(modifiers_.held() & EventFlag::alphaShift);
    const bool lockOn = addsCapsLock && capsLockOn();
    for (const ModifierStroke& stroke :
         modifiers_.change(flags, pressedKey(event.keyCode()), lockOn)) {
        pressByPosition(stroke.macKeyCode, stroke.kind);
    }
}

void InjectingInputEvents::releaseEverything() {
    for (const ModifierStroke& stroke : modifiers_.releaseAll()) {
        pressByPosition(stroke.macKeyCode, stroke.kind);
    }
    for (std::uint32_t code : std::set<std::uint32_t>(heldKeys_)) {
        key(code, false);
    }
    for (std::uint32_t code : std::set<std::uint32_t>(heldButtons_)) {
        button(code, false);
    }
    endPost();
}

void InjectingInputEvents::forgetHeld() {
    modifiers_ = ModifierKeys();
    vertical_.reset();
    horizontal_.reset();
    heldKeys_.clear();
    heldButtons_.clear();
}

}  // namespace deskling::platform
