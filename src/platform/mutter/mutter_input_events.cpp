#include "platform/mutter/mutter_input_events.h"

#include "platform/keys/mac_keycode_table.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace deskling::platform::mutter {
namespace {

// evdev button codes (linux/input-event-codes.h).
constexpr std::uint32_t kLeftButton = 0x110;
constexpr std::uint32_t kRightButton = 0x111;

constexpr std::uint32_t kVerticalAxis = 0;
constexpr std::uint32_t kHorizontalAxis = 1;

// Device virtual key codes of keys that stand for others here.
constexpr std::uint16_t kLeftCommandKey = 55, kRightCommandKey = 54;
constexpr std::uint16_t kLeftControlKey = 59, kRightControlKey = 62;

bool validLocation(EventPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// GNOME's double-click time, when its settings are installed; read once.
double gnomeDoubleClickInterval() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return MutterInputEvents::kDefaultDoubleClickInterval;
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, "org.gnome.desktop.peripherals.mouse", TRUE);
    if (schema == nullptr) return MutterInputEvents::kDefaultDoubleClickInterval;
    double interval = MutterInputEvents::kDefaultDoubleClickInterval;
    if (g_settings_schema_has_key(schema, "double-click")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        const int milliseconds = g_settings_get_int(settings, "double-click");
        // Values no desktop would use (none, negative, over 10 s) are ignored.
        if (milliseconds > 0 && milliseconds <= 10'000) interval = milliseconds / 1000.0;
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return interval;
}

}  // namespace

MutterInputEvents::MutterInputEvents(std::shared_ptr<MutterDesktop> desktop,
                                     CommandKey commandKey)
    : desktop_(std::move(desktop)),
      commandKey_(commandKey),
      doubleClickInterval_(gnomeDoubleClickInterval()),
      session_(desktop_->currentSession()) {}

MutterInputEvents::~MutterInputEvents() { releaseEverything(); }

bool MutterInputEvents::follow(const std::shared_ptr<RemoteSession>& session) {
    if (!session) {
        desktop_->ensureSessionInBackground();
        return false;
    }
    if (session != session_) {
        // Mutter let go of whatever the old session's devices held.
        session_ = session;
        modifiers_ = ModifierKeys();
        heldKeys_.clear();
        heldButtons_.clear();
        vertical_.reset();
        horizontal_.reset();
    }
    return true;
}

void MutterInputEvents::releaseEverything() {
    if (!session_ || session_->ended() || session_ != desktop_->currentSession()) return;
    for (const ModifierStroke& stroke : modifiers_.releaseAll()) {
        const std::uint16_t code = evdevCode(stroke.macKeyCode);
        if (code == 0) continue;
        if (stroke.kind != ModifierStroke::Kind::release) key(code, true);
        key(code, false);
    }
    for (std::uint16_t code : std::set<std::uint16_t>(heldKeys_)) key(code, false);
    for (std::uint32_t b : std::set<std::uint32_t>(heldButtons_)) button(b, false);
}

std::unique_ptr<InputEvent> MutterInputEvents::createMouseEvent(InputEventType type,
                                                                EventPoint location,
                                                                MouseButton button) {
    if (!desktop_->answering() || !validLocation(location)) return nullptr;
    return std::make_unique<InputEvent>(InputEvent::mouse(type, location, button));
}

std::unique_ptr<InputEvent> MutterInputEvents::createScrollWheelEvent(ScrollUnit unit,
                                                                      std::uint32_t wheelCount,
                                                                      std::int32_t wheel1,
                                                                      std::int32_t wheel2,
                                                                      std::int32_t wheel3) {
    if (!desktop_->answering() || wheelCount < 1 || wheelCount > 3) return nullptr;
    return std::make_unique<InputEvent>(
        InputEvent::scrollWheel(unit, wheelCount, wheel1, wheel2, wheel3));
}

std::unique_ptr<InputEvent> MutterInputEvents::createKeyboardEvent(std::uint16_t virtualKey,
                                                                   bool keyDown) {
    if (!desktop_->answering()) return nullptr;
    return std::make_unique<InputEvent>(InputEvent::keyboard(virtualKey, keyDown));
}

void MutterInputEvents::post(const InputEvent& event) {
    if (!follow(desktop_->currentSession())) return;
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
            // Clients count double clicks from the presses' timing, as with a real mouse.
            moveTo(event.location());
            button(left ? kLeftButton : kRightButton, press);
            break;
        }
        case InputEventType::keyDown:
        case InputEventType::keyUp:
            if (const std::uint16_t code = evdevCode(event.keyCode()); code != 0) {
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
}

std::uint16_t MutterInputEvents::pressedKey(std::uint16_t virtualKey) const {
    if (commandKey_ == CommandKey::control) {
        if (virtualKey == kLeftCommandKey) return kLeftControlKey;
        if (virtualKey == kRightCommandKey) return kRightControlKey;
    }
    return virtualKey;
}

std::uint16_t MutterInputEvents::evdevCode(std::uint16_t virtualKey) const {
    // Help sits where PC keyboards have Insert, so the table presses that.
    const MacKeyPosition* position = findMacKeyPosition(pressedKey(virtualKey));
    return position != nullptr ? position->evdevCode : 0;
}

void MutterInputEvents::moveTo(EventPoint location) {
    if (!validLocation(location)) return;
    // Stream coordinates are the recorded monitor's pixels, from its top-left corner.
    const MutterMonitor& m = session_->monitor();
    const double sx = (location.x - m.x) * m.pixelWidth / m.logicalWidth;
    const double sy = (location.y - m.y) * m.pixelHeight / m.logicalHeight;
    const double x = std::clamp(sx, 0.0, double(m.pixelWidth) - 1.0 / 256);
    const double y = std::clamp(sy, 0.0, double(m.pixelHeight) - 1.0 / 256);
    session_->notify("NotifyPointerMotionAbsolute",
                     g_variant_new("(sdd)", session_->streamPath().c_str(), x, y));
    postedLocation_ = location;
}

void MutterInputEvents::button(std::uint32_t code, bool press) {
    session_->notify("NotifyPointerButton", g_variant_new("(ib)", gint32(code), gboolean(press)));
    if (press) {
        heldButtons_.insert(code);
    } else {
        heldButtons_.erase(code);
    }
}

void MutterInputEvents::key(std::uint16_t code, bool press) {
    session_->notify("NotifyKeyboardKeycode",
                     g_variant_new("(ub)", guint32(code), gboolean(press)));
    if (press) {
        heldKeys_.insert(code);
    } else {
        heldKeys_.erase(code);
    }
}

void MutterInputEvents::scroll(const InputEvent& event) {
    std::int64_t vertical = event.wheel1();
    std::int64_t horizontal = event.wheelCount() >= 2 ? event.wheel2() : 0;
    if (event.scrollUnit() == ScrollUnit::line) {
        // Whole lines are whole clicks.
        const auto bounded = [](std::int64_t v) {
            return std::clamp(v, -ScrollAccumulator::kMaxClicksPerDelta,
                              ScrollAccumulator::kMaxClicksPerDelta);
        };
        vertical = bounded(vertical);
        horizontal = bounded(horizontal);
    } else {
        vertical = vertical_.add(vertical);
        horizontal = horizontal_.add(horizontal);
    }
    // The device's positive wheel scrolls up and left; Mutter's positive steps go down
    // and right.
    if (vertical != 0) {
        session_->notify("NotifyPointerAxisDiscrete",
                         g_variant_new("(ui)", kVerticalAxis, gint32(-vertical)));
    }
    if (horizontal != 0) {
        session_->notify("NotifyPointerAxisDiscrete",
                         g_variant_new("(ui)", kHorizontalAxis, gint32(-horizontal)));
    }
}

void MutterInputEvents::changeFlags(const InputEvent& event) {
    EventFlags flags = event.flags();
    if (commandKey_ == CommandKey::control && (flags & EventFlag::command)) {
        // Command and Control are then one key: held while either flag is.
        flags = (flags & ~EventFlag::command) | EventFlag::control;
    }
    for (const ModifierStroke& stroke :
         modifiers_.change(flags, pressedKey(event.keyCode()), session_->capsLockOn())) {
        const std::uint16_t code = evdevCode(stroke.macKeyCode);
        if (code == 0) continue;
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

std::optional<EventPoint> MutterInputEvents::pointerLocation() { return postedLocation_; }

bool MutterInputEvents::preflightPostEventAccess() {
    // Asked every second: making a session here would keep GNOME's sharing indicator on.
    return desktop_->answering();
}

bool MutterInputEvents::requestPostEventAccess() { return preflightPostEventAccess(); }

double MutterInputEvents::doubleClickInterval() { return doubleClickInterval_; }

}  // namespace deskling::platform::mutter
