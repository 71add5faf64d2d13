#pragma once

#include "platform/input_events.h"
#include "platform/input_preferences.h"
#include "platform/keys/modifier_keys.h"
#include "platform/keys/scroll_accumulator.h"
#include "platform/wlroots/wayland_session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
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
class WlrootsInputEvents final : public InputEvents {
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

    std::unique_ptr<InputEvent> createMouseEvent(InputEventType type, EventPoint location,
                                                 MouseButton button) override;
    std::unique_ptr<InputEvent> createScrollWheelEvent(ScrollUnit unit, std::uint32_t wheelCount,
                                                       std::int32_t wheel1, std::int32_t wheel2,
                                                       std::int32_t wheel3) override;
    std::unique_ptr<InputEvent> createKeyboardEvent(std::uint16_t virtualKey,
                                                    bool keyDown) override;
    void post(const InputEvent& event) override;
    // The last posted location: Wayland tells clients nothing of a pointer
    // outside their own windows.
    std::optional<EventPoint> pointerLocation() override;
    // True while the connection works and both devices exist. A lost
    // compositor is connected to again here, with a short bounded wait.
    bool preflightPostEventAccess() override;
    bool requestPostEventAccess() override;
    // Wayland has no desktop-wide setting a client can read.
    double doubleClickInterval() override { return kDefaultDoubleClickInterval; }

    static constexpr double kDefaultDoubleClickInterval = 0.5;
    static constexpr int kReconnectTimeoutMs = 250;

    // Why input cannot be posted now; empty when it can.
    [[nodiscard]] const std::string& problem() const { return problem_; }

private:
    void connect(int timeoutMs);
    void disconnect();
    bool usable() const;
    void releaseEverything();
    std::uint16_t pressedKey(std::uint16_t virtualKey) const;
    void moveTo(EventPoint location);
    void button(std::uint32_t code, bool press);
    void key(std::uint32_t evdevCode, bool press);
    void keyByMacCode(std::uint16_t macKeyCode, bool press);
    void scroll(const InputEvent& event);
    void clickWheel(std::int64_t clicks, std::uint32_t axis);
    void changeFlags(const InputEvent& event);
    void frame();
    std::uint32_t now() const;

    std::string displayName_;
    CommandKey commandKey_;
    std::string layout_;
    std::string problem_;
    std::unique_ptr<WaylandSession> session_;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    ModifierKeys modifiers_;
    ScrollAccumulator vertical_;
    ScrollAccumulator horizontal_;
    std::set<std::uint32_t> heldKeys_;  // evdev codes
    std::set<std::uint32_t> heldButtons_;
    std::optional<EventPoint> postedLocation_;
};

}  // namespace deskling::platform::wlroots
