#pragma once

#include "platform/desktop/session_type.h"

#include <functional>
#include <string>
#include <variant>

namespace deskling {

// The backend that can see and drive a session's screen.
enum class DesktopKind { x11, mutter, kwin, wlroots, portal };

// What a Wayland session offers, asked only when needed (each probe talks to the session).
struct DesktopProbes {
    std::function<bool()> mutterRemoteDesktop;  // GNOME's screen-cast and remote-desktop services
    std::function<bool()> kwin;                 // KDE Plasma's KWin, offering its interfaces or not
    std::function<bool()> wlrootsScreencopy;    // the wlroots screen-copy protocol
    std::function<bool()> portalRemoteDesktop;  // the desktop portal, offering RemoteDesktop
    std::function<bool()> portalForced;         // the user's preference for the portal
};

// The user defaults key whose value "portal" makes the host share through the desktop portal.
inline constexpr const char* kDesktopBackendPreference = "Ferrowick.desktopBackend";

// The backend for this session: X11 for an X session, for a virtual display of the host's own
// and when the session says nothing (the X display then decides); on Wayland GNOME's services
// when they answer, else KWin (whose backend says so when KWin withholds its interfaces), else
// the wlroots protocols, else the desktop portal when it offers RemoteDesktop. The user's
// preference for the portal wins over all but a virtual display. A sentence for the user when
// there is none.
std::variant<DesktopKind, std::string> chooseDesktop(platform::SessionType session,
                                                     bool virtualDisplay,
                                                     const DesktopProbes& probes);

}  // namespace deskling
