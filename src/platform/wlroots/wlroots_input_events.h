#pragma once

#include "platform/input_events.h"
#include "platform/input_preferences.h"
#include "platform/keys/injecting_input_events.h"
#include "platform/wlroots/wayland_session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace deskling::platform::wlroots {

// Input injected through a virtual pointer (wlr-virtual-pointer) and a
// virtual keyboard (virtual-keyboard) on a connection of their own. Pointer
// motion is absolute over the whole output layout, so a point in display
// bounds lands exactly there; buttons are BTN_LEFT and BTN_RIGHT; pixel
// scrolling becomes wheel clicks. The keyboard carries an xkbcommon keymap
// (evdev rules, pc105, "us" unless told otherwise) and keys are pressed by
// evdev code from their physical position; its modifier state is kept in an
// xkb_state and told to the compositor after every key. Flags-changed events
// press and release modifier keys; Command presses Control unless the command
// key is Super; Help presses Insert. Main thread only.
class WlrootsInputEvents final : public InjectingInputEvents {
public:
    // `displayName` empty: $WAYLAND_DISPLAY (read now). `layout`: an XKB
    // layout name for the keymap the virtual keyboard carries. A failed
    // connection leaves an object whose preflight is false.
    explicit WlrootsInputEvents(std::string displayName = {},
                                CommandKey commandKey = CommandKey::control,
                                std::string layout = "us");
    // Lets go of every key and button still held by this object.
    ~WlrootsInputEvents() override;

    WlrootsInputEvents(const WlrootsInputEvents&) = delete;
    WlrootsInputEvents& operator=(const WlrootsInputEvents&) = delete;

    // The pointer location is the last one posted: Wayland tells clients nothing of a
    // pointer outside their own windows.
    // True while the connection works and both devices exist. A lost
    // compositor is connected to again here, with a short bounded wait.
    bool preflightPostEventAccess() override;
    bool requestPostEventAccess() override;
    AccessProblem postEventProblem() override;
    // Wayland has no desktop-wide setting a client can read.
    double doubleClickInterval() override { return kDefaultDoubleClickInterval; }

    static constexpr double kDefaultDoubleClickInterval = 0.5;
    static constexpr int kReconnectTimeoutMs = 250;

    // Why input cannot be posted now; empty when it can.
    [[nodiscard]] const std::string& problem() const { return problem_; }

private:
    bool canPost() const override;
    // Takes in what the compositor said (output changes, its going away) first.
    bool beginPost() override;
    void endPost() override;
    std::uint32_t keyCode(std::uint16_t macKeyCode) const override;
    std::uint32_t buttonCode(MouseButton button) const override;
    void sendMotion(EventPoint location) override;
    void sendButton(std::uint32_t code, bool press) override;
    void sendKey(std::uint32_t code, bool press) override;
    void sendWheel(std::int64_t verticalClicks, std::int64_t horizontalClicks) override;
    bool capsLockOn() override;

    void connect(int timeoutMs);
    void disconnect();
    void clickWheel(std::int64_t clicks, std::uint32_t axis);
    void frame();
    std::uint32_t now() const;

    std::string displayName_;
    std::string layout_;
    std::string problem_;
    bool problemLasts_ = false;  // asking again cannot change problem_
    bool lost_ = false;          // the compositor went away since input last worked
    std::unique_ptr<WaylandSession> session_;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

}  // namespace deskling::platform::wlroots
