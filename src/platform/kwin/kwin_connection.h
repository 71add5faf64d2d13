#pragma once

#include "platform/wlroots/wayland_session.h"

#include <cstdint>
#include <memory>
#include <string>

struct wl_registry;
struct org_kde_kwin_fake_input;
struct org_kde_kwin_keystate;
struct zkde_screencast_unstable_v1;

namespace deskling::platform::kwin {

// The interfaces this backend uses, as KWin names them; an installed desktop
// file of the program must list exactly these for KWin to offer them.
inline constexpr const char* kFakeInputInterface = "org_kde_kwin_fake_input";
inline constexpr const char* kKeystateInterface = "org_kde_kwin_keystate";
inline constexpr const char* kScreencastInterface = "zkde_screencast_unstable_v1";

// A connection to KWin: its outputs followed as on any Wayland compositor
// (wl_output and xdg-output), and KWin's restricted interfaces bound when KWin
// offers them to this program. Every wait is bounded.
class KWinConnection {
public:
    // `displayName`: a socket name in $XDG_RUNTIME_DIR or an absolute path;
    // empty: $WAYLAND_DISPLAY. Null and `error` set when no compositor answers.
    static std::unique_ptr<KWinConnection> open(const std::string& displayName,
                                                std::string& error,
                                                int timeoutMs = wlroots::WaylandSession::kDefaultTimeoutMs);
    ~KWinConnection();
    KWinConnection(const KWinConnection&) = delete;
    KWinConnection& operator=(const KWinConnection&) = delete;

    [[nodiscard]] wlroots::WaylandSession& session() { return *session_; }
    [[nodiscard]] const wlroots::WaylandSession& session() const { return *session_; }

    // Whether the compositor is KWin: it lists globals only KWin has, whether
    // or not it offers this program the two interfaces.
    [[nodiscard]] bool isKWin() const { return kwinGlobals_ || fakeInput_ || screencast_; }
    [[nodiscard]] org_kde_kwin_fake_input* fakeInput() const { return fakeInput_; }
    [[nodiscard]] std::uint32_t fakeInputVersion() const { return fakeInputVersion_; }
    [[nodiscard]] zkde_screencast_unstable_v1* screencast() const { return screencast_; }
    // Caps Lock's state; without it (a desktop file that lists only the two
    // interfaces sharing needs) Caps Lock is taken to be off.
    [[nodiscard]] org_kde_kwin_keystate* keystate() const { return keystate_; }
    [[nodiscard]] std::uint32_t keystateVersion() const { return keystateVersion_; }

    // Empty when KWin offers fake input and the screen cast; else the sentence
    // that says which desktop file must list the interfaces, and with which
    // Exec= line.
    [[nodiscard]] std::string withheld() const;

    struct Listeners;  // the C callbacks (in the .cpp)

private:
    KWinConnection() = default;

    std::unique_ptr<wlroots::WaylandSession> session_;
    wl_registry* registry_ = nullptr;
    bool kwinGlobals_ = false;
    org_kde_kwin_fake_input* fakeInput_ = nullptr;
    std::uint32_t fakeInputVersion_ = 0;
    zkde_screencast_unstable_v1* screencast_ = nullptr;
    org_kde_kwin_keystate* keystate_ = nullptr;
    std::uint32_t keystateVersion_ = 0;
};

// What KWin withholds from this program, as one sentence: the desktop file
// com.deskling.host.desktop must start Exec= with `executable` and list the
// interfaces in X-KDE-Wayland-Interfaces.
std::string withheldSentence(const std::string& executable);

// This process's executable, as KWin reads it from /proc/PID/exe.
std::string ownExecutable();

}  // namespace deskling::platform::kwin
