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
    : InjectingInputEvents(commandKey),
      desktop_(std::move(desktop)),
      doubleClickInterval_(gnomeDoubleClickInterval()),
      session_(desktop_->currentSession()) {}

MutterInputEvents::~MutterInputEvents() {
    if (session_ && !session_->ended() && session_ == desktop_->currentSession()) {
        releaseEverything();
    }
}

bool MutterInputEvents::canPost() const { return desktop_->answering(); }

bool MutterInputEvents::beginPost() {
    std::shared_ptr<RemoteSession> session = desktop_->currentSession();
    if (!session) {
        desktop_->ensureSessionInBackground();
        return false;
    }
    if (session != session_) {
        // Mutter let go of whatever the old session's devices held.
        session_ = std::move(session);
        forgetHeld();
    }
    return true;
}

std::uint32_t MutterInputEvents::keyCode(std::uint16_t macKeyCode) const {
    // Help sits where PC keyboards have Insert, so the table presses that.
    const MacKeyPosition* position = findMacKeyPosition(macKeyCode);
    return position != nullptr ? position->evdevCode : 0;
}

std::uint32_t MutterInputEvents::buttonCode(MouseButton button) const {
    return button == MouseButton::left ? kLeftButton : kRightButton;
}

void MutterInputEvents::sendMotion(EventPoint location) {
    // Stream coordinates are the recorded monitor's pixels, from its top-left corner.
    const MutterMonitor& m = session_->monitor();
    const double sx = (location.x - m.x) * m.pixelWidth / m.logicalWidth;
    const double sy = (location.y - m.y) * m.pixelHeight / m.logicalHeight;
    const double x = std::clamp(sx, 0.0, double(m.pixelWidth) - 1.0 / 256);
    const double y = std::clamp(sy, 0.0, double(m.pixelHeight) - 1.0 / 256);
    session_->notify("NotifyPointerMotionAbsolute",
                     g_variant_new("(sdd)", session_->streamPath().c_str(), x, y));
}

void MutterInputEvents::sendButton(std::uint32_t code, bool press) {
    session_->notify("NotifyPointerButton", g_variant_new("(ib)", gint32(code), gboolean(press)));
}

void MutterInputEvents::sendKey(std::uint32_t code, bool press) {
    session_->notify("NotifyKeyboardKeycode",
                     g_variant_new("(ub)", guint32(code), gboolean(press)));
}

void MutterInputEvents::sendWheel(std::int64_t verticalClicks, std::int64_t horizontalClicks) {
    // The device's positive wheel scrolls up and left; Mutter's positive steps go down
    // and right.
    if (verticalClicks != 0) {
        session_->notify("NotifyPointerAxisDiscrete",
                         g_variant_new("(ui)", kVerticalAxis, gint32(-verticalClicks)));
    }
    if (horizontalClicks != 0) {
        session_->notify("NotifyPointerAxisDiscrete",
                         g_variant_new("(ui)", kHorizontalAxis, gint32(-horizontalClicks)));
    }
}

bool MutterInputEvents::capsLockOn() { return session_->capsLockOn(); }

bool MutterInputEvents::preflightPostEventAccess() {
    // Asked every second: making a session here would keep GNOME's sharing indicator on.
    return desktop_->grantsSessions();
}

bool MutterInputEvents::requestPostEventAccess() {
    desktop_->forgetRefusal();
    return preflightPostEventAccess();
}

AccessProblem MutterInputEvents::postEventProblem() { return desktop_->problem(); }

double MutterInputEvents::doubleClickInterval() { return doubleClickInterval_; }

}  // namespace deskling::platform::mutter
