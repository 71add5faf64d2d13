#pragma once

#include "platform/desktop_backend.h"
#include "platform/input_preferences.h"
#include "platform/main_queue.h"

#include <optional>
#include <string>

namespace deskling::platform::kwin {

// Where to find KWin: its Wayland display and the PipeWire daemon its screen
// casts go through. Empty fields mean those of the environment.
struct KWinAddress {
    std::string displayName;     // a socket name in $XDG_RUNTIME_DIR or an absolute path
    std::string pipewireRemote;  // a socket path or name
};

// The desktop of a KDE Plasma Wayland session, through KWin's own interfaces:
// displays from the Wayland outputs, frames from zkde_screencast streams over
// PipeWire, input through org_kde_kwin_fake_input. KWin offers those two only
// to a program that an installed desktop file names; nullopt, with one
// sentence in `error`, when no compositor answers, it is not KWin, or KWin
// withholds them (the sentence names the desktop file and the lines it needs).
// The main queue must outlive the backend.
std::optional<DesktopBackend> makeKWinBackend(MainQueue& mainQueue, CommandKey commandKey,
                                              std::string& error,
                                              const KWinAddress& address = {});

// Whether the compositor at `displayName` ($WAYLAND_DISPLAY when empty) is
// KWin, whether or not it offers this program its interfaces: a cheap probe
// (one connection, a few round trips of at most `timeoutMs` each) for
// choosing this backend, which then says what is withheld.
bool isKWin(const std::string& displayName = {}, int timeoutMs = 5000);

}  // namespace deskling::platform::kwin
