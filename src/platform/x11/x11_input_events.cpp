#include "platform/x11/x11_input_events.h"

#include "platform/x11/xsettings.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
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

// Reconnecting happens on another thread, which must not read the environment.
std::string displayOrEnvironment(std::string displayName) {
    if (displayName.empty()) {
        if (const char* display = std::getenv("DISPLAY")) {
            return display;
        }
    }
    return displayName;
}

}  // namespace

X11InputEvents::X11InputEvents(std::string displayName, CommandKey commandKey)
    : InjectingInputEvents(commandKey),
      displayName_(displayOrEnvironment(std::move(displayName))),
      reconnect_(displayName_) {
    adopt(openX11InputLink(displayName_));
}

X11InputEvents::~X11InputEvents() {
    if (canPost()) {
        releaseEverything();
        // Wait until the server has taken the releases: a connection closed right
        // after them can lose them, leaving a key stuck down.
        Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    disconnect();
}

void X11InputEvents::adopt(X11InputLink link) {
    connection_ = link.connection;
    screenNumber_ = link.screenNumber;
    root_ = link.root;
    hasXTest_ = link.hasXTest;
    keyCodes_ = link.keyCodes;
}

void X11InputEvents::disconnect() {
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    hasXTest_ = false;
    keyCodes_ = XKeyCodes();
    forgetHeld();
    forgetPostedLocation();
}

void X11InputEvents::noticeLostServer() {
    // Nothing else reads from this connection, so a server that went away
    // shows only when something is read: a read that never waits does it. The
    // server sends this client nothing it needs (no events were selected).
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        std::free(event);
    }
}

bool X11InputEvents::canPost() const {
    return connection_ != nullptr && hasXTest_ && !xcb_connection_has_error(connection_);
}

void X11InputEvents::endPost() { xcb_flush(connection_); }

std::uint32_t X11InputEvents::keyCode(std::uint16_t macKeyCode) const {
    return keyCodes_.find(macKeyCode);
}

std::uint32_t X11InputEvents::buttonCode(MouseButton button) const {
    return button == MouseButton::left ? kLeftButton : kRightButton;
}

void X11InputEvents::sendMotion(EventPoint location) {
    // detail 0: absolute motion in root coordinates.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        toCoordinate(location.x), toCoordinate(location.y), 0);
}

void X11InputEvents::sendButton(std::uint32_t code, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                        std::uint8_t(code), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void X11InputEvents::sendKey(std::uint32_t code, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, std::uint8_t(code),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void X11InputEvents::sendWheel(std::int64_t verticalClicks, std::int64_t horizontalClicks) {
    clickWheel(verticalClicks, kWheelUp, kWheelDown);
    clickWheel(horizontalClicks, kWheelLeft, kWheelRight);
}

void X11InputEvents::clickWheel(std::int64_t clicks, std::uint8_t positiveButton,
                                std::uint8_t negativeButton) {
    const std::uint8_t b = clicks > 0 ? positiveButton : negativeButton;
    for (std::int64_t i = 0; i < std::abs(clicks); ++i) {
        sendButton(b, true);
        sendButton(b, false);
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
    const EventPoint pointer{double(reply->root_x), double(reply->root_y)};
    // X keeps whole pixels. Where the pointer still sits on the pixel of the
    // last move, that move's own location is the better answer; once the user
    // (or anyone) has moved it elsewhere, the pointer is.
    const auto& posted = postedLocation();
    if (posted && toCoordinate(posted->x) == reply->root_x &&
        toCoordinate(posted->y) == reply->root_y) {
        return posted;
    }
    forgetPostedLocation();
    return pointer;
}

bool X11InputEvents::preflightPostEventAccess() {
    if (connection_ != nullptr) {
        noticeLostServer();
        if (xcb_connection_has_error(connection_)) {
            // The server went away (or was restarted): connect afresh.
            disconnect();
        }
    }
    if (connection_ == nullptr) {
        if (auto link = reconnect_.take(); link && link->connection != nullptr) {
            adopt(std::move(*link));
        } else {
            reconnect_.start();  // again after a failed attempt; none while one runs
        }
    }
    return canPost();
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
