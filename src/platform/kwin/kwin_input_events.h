#pragma once

#include "platform/input_events.h"
#include "platform/input_preferences.h"
#include "platform/keys/injecting_input_events.h"
#include "platform/kwin/kwin_connection.h"

#include <cstdint>
#include <memory>
#include <string>

struct org_kde_kwin_keystate;

namespace deskling::platform::kwin {

// Input through KWin's fake input device (org_kde_kwin_fake_input), on a
// connection of its own that authenticates once: absolute pointer motion in
// the desktop's logical coordinates (the space of display bounds), buttons
// BTN_LEFT and BTN_RIGHT, wheel clicks as axis steps of 15, keys by evdev code
// from their physical position (KWin's own keymap makes the symbols),
// flags-changed through ModifierKeys (Caps Lock's state from KWin's key
// states when it offers them), Command as Control unless Super, Help as
// Insert. Main thread only.
class KWinInputEvents final : public InjectingInputEvents {
public:
    // `displayName` empty: $WAYLAND_DISPLAY (read now). A failed connection
    // leaves an object whose preflight is false.
    explicit KWinInputEvents(std::string displayName = {},
                             CommandKey commandKey = CommandKey::control);
    // Lets go of every key and button still held by this object.
    ~KWinInputEvents() override;

    KWinInputEvents(const KWinInputEvents&) = delete;
    KWinInputEvents& operator=(const KWinInputEvents&) = delete;

    // True while the connection works and KWin offers fake input. A lost KWin
    // is connected to again here, with a short bounded wait.
    bool preflightPostEventAccess() override;
    // Connects anew: KWin reads the desktop files again for a new connection.
    bool requestPostEventAccess() override;
    AccessProblem postEventProblem() override;
    // KWin tells a client nothing of its double-click time.
    double doubleClickInterval() override { return kDefaultDoubleClickInterval; }

    static constexpr double kDefaultDoubleClickInterval = 0.5;
    static constexpr int kReconnectTimeoutMs = 250;

    // Why input cannot be posted now; empty when it can.
    [[nodiscard]] const std::string& problem() const { return problem_; }

private:
    bool canPost() const override;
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
    static void keyStateChanged(void* data, org_kde_kwin_keystate*, std::uint32_t key,
                                std::uint32_t state);

    std::string displayName_;
    std::string problem_;
    bool lost_ = false;
    std::unique_ptr<KWinConnection> connection_;
    bool capsLocked_ = false;  // as KWin's key states last said
};

}  // namespace deskling::platform::kwin
