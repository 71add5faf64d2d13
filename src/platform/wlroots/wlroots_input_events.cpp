#include "platform/wlroots/wlroots_input_events.h"

#include "platform/keys/mac_keycode_table.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/translatable.h"

namespace deskling::platform::wlroots {
namespace {

// Absolute positions are whole numbers over an extent: counting in 1/256 of a
// logical pixel keeps the fraction of a location.
constexpr double kSubpixels = 256;
// What a wheel click scrolls, as libinput reports a mouse wheel's click (degrees).
constexpr double kWheelClickValue = 15;

// The keymap text in a sealed-size memory file, as the keymap request takes it.
int keymapFile(const std::string& text, std::uint32_t& size) {
    size = std::uint32_t(text.size() + 1);  // the reader wants the terminating zero
    const int fd = memfd_create("deskling-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const char* data = text.c_str();
    std::size_t left = size;
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written <= 0) {
            close(fd);
            return -1;
        }
        data += written;
        left -= std::size_t(written);
    }
    return fd;
}

}  // namespace

WlrootsInputEvents::WlrootsInputEvents(std::string displayName, CommandKey commandKey,
                                       std::string layout)
    : InjectingInputEvents(commandKey),
      displayName_(displayOrEnvironment(std::move(displayName))),
      layout_(std::move(layout)) {
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (xkb_ != nullptr) {
        const xkb_rule_names names{"evdev", "pc105", layout_.c_str(), "", ""};
        keymap_ = xkb_keymap_new_from_names(xkb_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    connect(WaylandSession::kDefaultTimeoutMs);
}

WlrootsInputEvents::~WlrootsInputEvents() {
    if (canPost()) {
        releaseEverything();
        // Wait until the compositor has taken the releases: a connection closed right after
        // them would leave keys stuck down.
        session_->roundtrip(kReconnectTimeoutMs * 2);
    }
    disconnect();
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    if (xkb_ != nullptr) xkb_context_unref(xkb_);
}

void WlrootsInputEvents::connect(int timeoutMs) {
    problem_.clear();
    // Only a missing keyboard map or missing interfaces stay as they are when asked again.
    problemLasts_ = true;
    if (keymap_ == nullptr) {
        problem_ = "No keyboard map could be made for the \"" + layout_ + "\" layout.";
        return;
    }
    problemLasts_ = false;
    session_ = WaylandSession::open(displayName_, problem_, timeoutMs);
    if (!session_) {
        return;
    }
    problem_ = session_->missingForInput();
    if (!problem_.empty()) {
        problemLasts_ = true;
        session_.reset();
        return;
    }
    lost_ = false;
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(session_->virtualPointers(),
                                                                      session_->seat());
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        session_->virtualKeyboards(), session_->seat());
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    std::uint32_t size = 0;
    const int fd = text != nullptr ? keymapFile(text, size) : -1;
    std::free(text);
    if (fd < 0) {
        problem_ = QT_TRANSLATE_NOOP("Deskling",
                                     "The keyboard map could not be handed to the compositor.");
        disconnect();
        return;
    }
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
    close(fd);
    state_ = xkb_state_new(keymap_);
    // A compositor that refuses virtual devices says so with a protocol error.
    if (!session_->roundtrip(timeoutMs) || state_ == nullptr) {
        problem_ = QT_TRANSLATE_NOOP(
            "Deskling", "The Wayland compositor refused the virtual pointer or keyboard.");
        disconnect();
    }
}

void WlrootsInputEvents::disconnect() {
    if (pointer_ != nullptr) {
        zwlr_virtual_pointer_v1_destroy(pointer_);
        pointer_ = nullptr;
    }
    if (keyboard_ != nullptr) {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        keyboard_ = nullptr;
    }
    session_.reset();
    if (state_ != nullptr) {
        xkb_state_unref(state_);
        state_ = nullptr;
    }
    forgetHeld();
}

bool WlrootsInputEvents::canPost() const {
    return session_ && !session_->broken() && pointer_ != nullptr && keyboard_ != nullptr &&
           state_ != nullptr;
}

bool WlrootsInputEvents::beginPost() { return canPost() && session_->dispatchPending(); }

void WlrootsInputEvents::endPost() { wl_display_flush(session_->display()); }

std::uint32_t WlrootsInputEvents::keyCode(std::uint16_t macKeyCode) const {
    const MacKeyPosition* position = findMacKeyPosition(macKeyCode);
    return position != nullptr ? position->evdevCode : 0;
}

std::uint32_t WlrootsInputEvents::buttonCode(MouseButton button) const {
    return button == MouseButton::left ? BTN_LEFT : BTN_RIGHT;
}

std::uint32_t WlrootsInputEvents::now() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint32_t(std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000);
}

void WlrootsInputEvents::sendMotion(EventPoint location) {
    // Without a mapping of its own, absolute motion spans the whole layout.
    const LayoutBox box = layoutBox(session_->outputs());
    if (box.width <= 0 || box.height <= 0) {
        return;
    }
    const double x = std::clamp(location.x - box.x, 0.0, double(box.width));
    const double y = std::clamp(location.y - box.y, 0.0, double(box.height));
    zwlr_virtual_pointer_v1_motion_absolute(
        pointer_, now(), std::uint32_t(std::lround(x * kSubpixels)),
        std::uint32_t(std::lround(y * kSubpixels)), std::uint32_t(box.width * kSubpixels),
        std::uint32_t(box.height * kSubpixels));
    frame();
}

void WlrootsInputEvents::frame() { zwlr_virtual_pointer_v1_frame(pointer_); }

void WlrootsInputEvents::sendButton(std::uint32_t code, bool press) {
    zwlr_virtual_pointer_v1_button(
        pointer_, now(), code,
        press ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    frame();
}

void WlrootsInputEvents::sendKey(std::uint32_t evdevCode, bool press) {
    zwp_virtual_keyboard_v1_key(
        keyboard_, now(), evdevCode,
        press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // XKB key codes are evdev codes plus 8.
    const auto changed =
        xkb_state_update_key(state_, evdevCode + 8, press ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (changed != 0) {
        zwp_virtual_keyboard_v1_modifiers(
            keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    }
}

void WlrootsInputEvents::sendWheel(std::int64_t verticalClicks, std::int64_t horizontalClicks) {
    clickWheel(verticalClicks, WL_POINTER_AXIS_VERTICAL_SCROLL);
    clickWheel(horizontalClicks, WL_POINTER_AXIS_HORIZONTAL_SCROLL);
}

void WlrootsInputEvents::clickWheel(std::int64_t clicks, std::uint32_t axis) {
    if (clicks == 0) {
        return;
    }
    // Positive wheel values scroll up (or left); Wayland's positive axis values go down (or
    // right).
    const int steps = int(-clicks);
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, now(), axis,
                                          wl_fixed_from_double(kWheelClickValue * steps), steps);
    frame();
}

bool WlrootsInputEvents::capsLockOn() {
    return xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
}

bool WlrootsInputEvents::preflightPostEventAccess() {
    if (session_ && !session_->dispatchPending()) {
        // The compositor went away (or was restarted): connect afresh.
        disconnect();
        lost_ = true;
    }
    if (!session_) {
        connect(kReconnectTimeoutMs);
    }
    return canPost();
}

AccessProblem WlrootsInputEvents::postEventProblem() {
    if (canPost()) return {};
    if (lost_ && !problemLasts_) return {AccessText::compositorNotAnswering, true};
    return {problem_.empty() ? std::string(AccessText::compositorNotAnswering) : problem_,
            !problemLasts_};
}

bool WlrootsInputEvents::requestPostEventAccess() {
    // wlroots compositors offer virtual devices to every client: there is nothing to ask.
    return preflightPostEventAccess();
}

}  // namespace deskling::platform::wlroots
