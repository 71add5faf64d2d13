#include "platform/x11/x11_input_events.h"

#include "platform/x11/xsettings.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace deskling::platform {
namespace {

constexpr std::uint8_t kLeftButton = 1;
constexpr std::uint8_t kRightButton = 3;
constexpr std::uint8_t kWheelUp = 4;
constexpr std::uint8_t kWheelDown = 5;
constexpr std::uint8_t kWheelLeft = 6;
constexpr std::uint8_t kWheelRight = 7;

// The property lives in another client's window; read at most this much of it.
constexpr std::uint32_t kMaxXSettingsWords = 64 * 1024 / 4;

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

std::int16_t toCoordinate(double value) {
    const double rounded = std::round(value);
    return static_cast<std::int16_t>(std::clamp(rounded,
                                                double(std::numeric_limits<std::int16_t>::min()),
                                                double(std::numeric_limits<std::int16_t>::max())));
}

xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name, bool onlyIfExists) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

XKeyCodes readKeyCodes(xcb_connection_t* c) {
    if (!xkb_x11_setup_xkb_extension(
            c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return {};
    }
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
    if (device < 0) {
        return {};
    }
    // The keymap comes from the server; keep the environment from adding to it.
    xkb_context* context = xkb_context_new(static_cast<xkb_context_flags>(
        XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (context == nullptr) {
        return {};
    }
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    XKeyCodes codes(keymap);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return codes;
}

bool validLocation(EventPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

X11InputEvents::X11InputEvents(std::string displayName) : displayName_(std::move(displayName)) {
    connect();
}

X11InputEvents::~X11InputEvents() {
    releaseEverything();
    disconnect();
}

bool X11InputEvents::connect() {
    connection_ =
        xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber_);
    if (xcb_connection_has_error(connection_)) {
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber_ && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return false;
    }
    root_ = screens.data->root;

    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
    if (xtest == nullptr || !xtest->present) {
        return false;
    }
    Reply<xcb_test_get_version_reply_t> version(
        xcb_test_get_version_reply(connection_, xcb_test_get_version(connection_, 2, 2), nullptr));
    hasXTest_ = version != nullptr;
    keyCodes_ = readKeyCodes(connection_);
    return hasXTest_;
}

void X11InputEvents::disconnect() {
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    hasXTest_ = false;
    keyCodes_ = XKeyCodes();
    heldKeys_.clear();
    heldButtons_.clear();
    modifiers_ = ModifierKeys();
    vertical_.reset();
    horizontal_.reset();
}

bool X11InputEvents::usable() const {
    return connection_ != nullptr && hasXTest_ && !xcb_connection_has_error(connection_);
}

void X11InputEvents::releaseEverything() {
    if (!usable()) {
        return;
    }
    for (const ModifierStroke& stroke : modifiers_.releaseAll()) {
        const std::uint8_t code = keyCodes_.find(stroke.macKeyCode);
        if (code != 0 && stroke.kind == ModifierStroke::Kind::release) {
            key(code, false);
        } else if (code != 0) {
            key(code, true);
            key(code, false);
        }
    }
    for (std::uint8_t code : std::set<std::uint8_t>(heldKeys_)) {
        key(code, false);
    }
    for (std::uint8_t b : std::set<std::uint8_t>(heldButtons_)) {
        button(b, false);
    }
    // Wait until the server has taken the releases: a connection closed right
    // after them can lose them, leaving a key stuck down.
    Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

std::unique_ptr<InputEvent> X11InputEvents::createMouseEvent(InputEventType type,
                                                             EventPoint location,
                                                             MouseButton button) {
    if (!usable() || !validLocation(location)) {
        return nullptr;
    }
    return std::make_unique<InputEvent>(InputEvent::mouse(type, location, button));
}

std::unique_ptr<InputEvent> X11InputEvents::createScrollWheelEvent(ScrollUnit unit,
                                                                   std::uint32_t wheelCount,
                                                                   std::int32_t wheel1,
                                                                   std::int32_t wheel2,
                                                                   std::int32_t wheel3) {
    if (!usable() || wheelCount < 1 || wheelCount > 3) {
        return nullptr;
    }
    return std::make_unique<InputEvent>(
        InputEvent::scrollWheel(unit, wheelCount, wheel1, wheel2, wheel3));
}

std::unique_ptr<InputEvent> X11InputEvents::createKeyboardEvent(std::uint16_t virtualKey,
                                                                bool keyDown) {
    if (!usable()) {
        return nullptr;
    }
    return std::make_unique<InputEvent>(InputEvent::keyboard(virtualKey, keyDown));
}

void X11InputEvents::post(const InputEvent& event) {
    if (!usable()) {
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
            // X clients count double clicks from the timing of the presses
            // themselves; the click state has nothing to carry it here.
            moveTo(event.location());
            button(left ? kLeftButton : kRightButton, press);
            break;
        }
        case InputEventType::keyDown:
        case InputEventType::keyUp:
            // Modifiers reach X as held keys through flags-changed events; the
            // flags on the key event itself have no X counterpart.
            if (const std::uint8_t code = keyCodes_.find(event.keyCode()); code != 0) {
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
    xcb_flush(connection_);
}

void X11InputEvents::moveTo(EventPoint location) {
    if (!validLocation(location)) {
        return;
    }
    // detail 0: absolute motion in root coordinates.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        toCoordinate(location.x), toCoordinate(location.y), 0);
}

void X11InputEvents::button(std::uint8_t b, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, b,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (press) {
        heldButtons_.insert(b);
    } else {
        heldButtons_.erase(b);
    }
}

void X11InputEvents::key(std::uint8_t keyCode, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keyCode,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (press) {
        heldKeys_.insert(keyCode);
    } else {
        heldKeys_.erase(keyCode);
    }
}

void X11InputEvents::scroll(const InputEvent& event) {
    const std::int64_t vertical = event.wheel1();
    const std::int64_t horizontal = event.wheelCount() >= 2 ? event.wheel2() : 0;
    if (event.scrollUnit() == ScrollUnit::line) {
        // Whole lines are whole clicks.
        auto bounded = [](std::int64_t v) {
            return std::clamp(v, -ScrollAccumulator::kMaxClicksPerDelta,
                              ScrollAccumulator::kMaxClicksPerDelta);
        };
        clickWheel(bounded(vertical), kWheelUp, kWheelDown);
        clickWheel(bounded(horizontal), kWheelLeft, kWheelRight);
        return;
    }
    clickWheel(vertical_.add(vertical), kWheelUp, kWheelDown);
    clickWheel(horizontal_.add(horizontal), kWheelLeft, kWheelRight);
}

void X11InputEvents::clickWheel(std::int64_t clicks, std::uint8_t positiveButton,
                                std::uint8_t negativeButton) {
    const std::uint8_t b = clicks > 0 ? positiveButton : negativeButton;
    for (std::int64_t i = 0; i < std::abs(clicks); ++i) {
        button(b, true);
        button(b, false);
    }
}

void X11InputEvents::changeFlags(const InputEvent& event) {
    const bool addsCapsLock =
        (event.flags() & EventFlag::alphaShift) && !(modifiers_.held() & EventFlag::alphaShift);
    const bool lockOn = addsCapsLock && capsLockOn();
    for (const ModifierStroke& stroke : modifiers_.change(event.flags(), event.keyCode(), lockOn)) {
        const std::uint8_t code = keyCodes_.find(stroke.macKeyCode);
        if (code == 0) {
            continue;
        }
        switch (stroke.kind) {
            case ModifierStroke::Kind::press:
                key(code, true);
                break;
            case ModifierStroke::Kind::release:
                key(code, false);
                break;
            case ModifierStroke::Kind::tap:
                key(code, true);
                key(code, false);
                break;
        }
    }
}

bool X11InputEvents::capsLockOn() {
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    return reply && (reply->mask & XCB_MOD_MASK_LOCK) != 0;
}

std::optional<EventPoint> X11InputEvents::pointerLocation() {
    if (connection_ == nullptr || xcb_connection_has_error(connection_)) {
        return std::nullopt;
    }
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return EventPoint{double(reply->root_x), double(reply->root_y)};
}

bool X11InputEvents::preflightPostEventAccess() {
    if (connection_ != nullptr && xcb_connection_has_error(connection_)) {
        // The server went away (or was restarted): try a fresh connection.
        disconnect();
    }
    if (connection_ == nullptr) {
        connect();
    }
    return usable();
}

bool X11InputEvents::requestPostEventAccess() {
    // X has no permission prompt: XTest is either there or not.
    return preflightPostEventAccess();
}

double X11InputEvents::doubleClickInterval() {
    if (connection_ == nullptr || xcb_connection_has_error(connection_)) {
        return kDefaultDoubleClickInterval;
    }
    const xcb_atom_t selection =
        internAtom(connection_, "_XSETTINGS_S" + std::to_string(screenNumber_), true);
    if (selection == xcb_atom_t{XCB_ATOM_NONE}) {
        return kDefaultDoubleClickInterval;
    }
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection), nullptr));
    if (!owner || owner->owner == XCB_NONE) {
        return kDefaultDoubleClickInterval;
    }
    const xcb_atom_t settings = internAtom(connection_, "_XSETTINGS_SETTINGS", true);
    if (settings == xcb_atom_t{XCB_ATOM_NONE}) {
        return kDefaultDoubleClickInterval;
    }
    Reply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, false, owner->owner, settings,
                                                settings, 0, kMaxXSettingsWords),
                               nullptr));
    if (!property || property->format != 8) {
        return kDefaultDoubleClickInterval;
    }
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(property.get()));
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(property.get()));
    const auto milliseconds = findXSettingsInteger({data, length}, "Net/DoubleClickTime");
    // Ignore values no desktop would publish (none, negative, longer than 10 s).
    if (!milliseconds || *milliseconds <= 0 || *milliseconds > 10'000) {
        return kDefaultDoubleClickInterval;
    }
    return *milliseconds / 1000.0;
}

}  // namespace deskling::platform
