#include "platform/kwin/kwin_input_events.h"

#include "fake-input-client-protocol.h"
#include "keystate-client-protocol.h"
#include "platform/keys/mac_keycode_table.h"
#include "platform/translatable.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <utility>

namespace deskling::platform::kwin {
namespace {

// What a wheel click scrolls, as libinput reports a mouse wheel's click (degrees).
constexpr double kWheelClickValue = 15;
// keyboard_key came with version 4, pointer_motion_absolute with 3.
constexpr std::uint32_t kNeededVersion = 4;

}  // namespace

KWinInputEvents::KWinInputEvents(std::string displayName, CommandKey commandKey)
    : InjectingInputEvents(commandKey),
      displayName_(wlroots::displayOrEnvironment(std::move(displayName))) {
    connect(wlroots::WaylandSession::kDefaultTimeoutMs);
}

KWinInputEvents::~KWinInputEvents() {
    if (canPost()) {
        releaseEverything();
        // The releases must reach KWin before the connection closes, or keys stay down.
        connection_->session().roundtrip(kReconnectTimeoutMs * 2);
    }
}

void KWinInputEvents::connect(int timeoutMs) {
    problem_.clear();
    forgetHeld();
    connection_ = KWinConnection::open(displayName_, problem_, timeoutMs);
    if (!connection_) return;
    lost_ = false;
    if (connection_->fakeInput() == nullptr) {
        problem_ = connection_->withheld();
        connection_.reset();
        return;
    }
    if (connection_->fakeInputVersion() < kNeededVersion) {
        problem_ = "KWin's fake input is too old (version " +
                   std::to_string(connection_->fakeInputVersion()) +
                   "; version 4, in KDE Plasma 5.24 and later, is needed).";
        connection_.reset();
        return;
    }
    capsLocked_ = false;
    if (org_kde_kwin_keystate* keystate = connection_->keystate()) {
        static constexpr org_kde_kwin_keystate_listener listener{keyStateChanged};
        org_kde_kwin_keystate_add_listener(keystate, &listener, this);
        org_kde_kwin_keystate_fetchStates(keystate);
    }
    // KWin lets any program it offers the interface to authenticate; the names are for a
    // prompt KWin does not show.
    org_kde_kwin_fake_input_authenticate(connection_->fakeInput(), "Deskling Host",
                                         "Control this computer from an iPhone or iPad");
    if (!connection_->session().roundtrip(timeoutMs)) {
        problem_ = QT_TRANSLATE_NOOP("Deskling", "KWin did not answer.");
        connection_.reset();
    }
}

bool KWinInputEvents::canPost() const {
    return connection_ && !connection_->session().broken() && connection_->fakeInput() != nullptr;
}

bool KWinInputEvents::beginPost() { return canPost() && connection_->session().dispatchPending(); }

void KWinInputEvents::endPost() { wl_display_flush(connection_->session().display()); }

std::uint32_t KWinInputEvents::keyCode(std::uint16_t macKeyCode) const {
    const MacKeyPosition* position = findMacKeyPosition(macKeyCode);
    return position != nullptr ? position->evdevCode : 0;
}

std::uint32_t KWinInputEvents::buttonCode(MouseButton button) const {
    return button == MouseButton::left ? BTN_LEFT : BTN_RIGHT;
}

void KWinInputEvents::sendMotion(EventPoint location) {
    // KWin places absolute motion in its global logical space, where display bounds are.
    const wlroots::LayoutBox box = wlroots::layoutBox(connection_->session().outputs());
    double x = location.x;
    double y = location.y;
    if (box.width > 0 && box.height > 0) {
        x = std::clamp(x, double(box.x), double(box.x + box.width) - 1.0 / 256);
        y = std::clamp(y, double(box.y), double(box.y + box.height) - 1.0 / 256);
    }
    org_kde_kwin_fake_input_pointer_motion_absolute(
        connection_->fakeInput(), wl_fixed_from_double(x), wl_fixed_from_double(y));
}

void KWinInputEvents::sendButton(std::uint32_t code, bool press) {
    org_kde_kwin_fake_input_button(
        connection_->fakeInput(), code,
        press ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

void KWinInputEvents::sendKey(std::uint32_t code, bool press) {
    org_kde_kwin_fake_input_keyboard_key(
        connection_->fakeInput(), code,
        press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void KWinInputEvents::sendWheel(std::int64_t verticalClicks, std::int64_t horizontalClicks) {
    // Positive wheel values scroll up (or left); Wayland's positive axis values go down (or
    // right).
    if (verticalClicks != 0) {
        org_kde_kwin_fake_input_axis(
            connection_->fakeInput(), WL_POINTER_AXIS_VERTICAL_SCROLL,
            wl_fixed_from_double(-kWheelClickValue * double(verticalClicks)));
    }
    if (horizontalClicks != 0) {
        org_kde_kwin_fake_input_axis(
            connection_->fakeInput(), WL_POINTER_AXIS_HORIZONTAL_SCROLL,
            wl_fixed_from_double(-kWheelClickValue * double(horizontalClicks)));
    }
}

void KWinInputEvents::keyStateChanged(void* data, org_kde_kwin_keystate*, std::uint32_t key,
                                      std::uint32_t state) {
    if (key == ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK) {
        static_cast<KWinInputEvents*>(data)->capsLocked_ =
            state == ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED;
    }
}

bool KWinInputEvents::capsLockOn() {
    // A round trip first, so that what KWin says of the keys pressed until now is in.
    connection_->session().roundtrip(kReconnectTimeoutMs);
    return capsLocked_;
}

bool KWinInputEvents::preflightPostEventAccess() {
    if (connection_ && !connection_->session().dispatchPending()) {
        connection_.reset();
        lost_ = true;
    }
    // Withheld stays withheld until asked again: no new connection every second.
    if (!connection_ && (lost_ || problem_.empty())) connect(kReconnectTimeoutMs);
    return canPost();
}

bool KWinInputEvents::requestPostEventAccess() {
    connect(kReconnectTimeoutMs * 4);
    return canPost();
}

AccessProblem KWinInputEvents::postEventProblem() {
    if (canPost()) return {};
    if (lost_ || problem_.empty()) return {AccessText::compositorNotAnswering, true};
    return {problem_, true};
}

}  // namespace deskling::platform::kwin
