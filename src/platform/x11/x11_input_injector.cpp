#include "platform/x11/x11_input_injector.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace deskling::platform {
namespace {

constexpr std::uint8_t kLeftButton = 1;
constexpr std::uint8_t kRightButton = 3;
constexpr std::uint8_t kWheelUp = 4;
constexpr std::uint8_t kWheelDown = 5;
constexpr std::uint8_t kWheelLeft = 6;
constexpr std::uint8_t kWheelRight = 7;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace

std::int16_t toXCoordinate(double value) {
    const double rounded = std::round(value);
    return static_cast<std::int16_t>(std::clamp(rounded,
                                                double(std::numeric_limits<std::int16_t>::min()),
                                                double(std::numeric_limits<std::int16_t>::max())));
}

X11InputInjector::X11InputInjector(xcb_connection_t* connection, std::uint32_t root,
                                   bool hasXTest, XKeyCodes keyCodes, CommandKey commandKey)
    : InjectingInputEvents(commandKey),
      connection_(connection),
      root_(root),
      hasXTest_(hasXTest),
      keyCodes_(keyCodes) {}

bool X11InputInjector::canPost() const {
    return connection_ != nullptr && hasXTest_ && !xcb_connection_has_error(connection_);
}

// The injection thread flushes once per batch of events instead.
void X11InputInjector::endPost() {}

std::uint32_t X11InputInjector::keyCode(std::uint16_t macKeyCode) const {
    return keyCodes_.find(macKeyCode);
}

std::uint32_t X11InputInjector::buttonCode(MouseButton button) const {
    return button == MouseButton::left ? kLeftButton : kRightButton;
}

void X11InputInjector::sendMotion(EventPoint location) {
    // detail 0: absolute motion in root coordinates.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        toXCoordinate(location.x), toXCoordinate(location.y), 0);
}

void X11InputInjector::sendButton(std::uint32_t code, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                        std::uint8_t(code), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void X11InputInjector::sendKey(std::uint32_t code, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, std::uint8_t(code),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void X11InputInjector::sendWheel(std::int64_t verticalClicks, std::int64_t horizontalClicks) {
    clickWheel(verticalClicks, kWheelUp, kWheelDown);
    clickWheel(horizontalClicks, kWheelLeft, kWheelRight);
}

void X11InputInjector::clickWheel(std::int64_t clicks, std::uint8_t positiveButton,
                                  std::uint8_t negativeButton) {
    const std::uint8_t b = clicks > 0 ? positiveButton : negativeButton;
    for (std::int64_t i = 0; i < std::abs(clicks); ++i) {
        sendButton(b, true);
        sendButton(b, false);
    }
}

bool X11InputInjector::capsLockOn() {
    const auto state = queryPointer();
    return state && state->capsLock;
}

std::optional<X11InputInjector::PointerState> X11InputInjector::queryPointer() {
    if (connection_ == nullptr || xcb_connection_has_error(connection_)) {
        return std::nullopt;
    }
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return PointerState{reply->root_x, reply->root_y, (reply->mask & XCB_MOD_MASK_LOCK) != 0};
}

void X11InputInjector::sync() {
    if (connection_ != nullptr && !xcb_connection_has_error(connection_)) {
        Reply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
}

bool movesPointer(InputEventType type) {
    switch (type) {
        case InputEventType::leftMouseDown:
        case InputEventType::leftMouseUp:
        case InputEventType::rightMouseDown:
        case InputEventType::rightMouseUp:
        case InputEventType::mouseMoved:
        case InputEventType::leftMouseDragged:
            return true;
        default:
            return false;
    }
}

}  // namespace deskling::platform
