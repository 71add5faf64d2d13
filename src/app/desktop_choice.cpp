#include "app/desktop_choice.h"

namespace deskling {

std::variant<DesktopKind, std::string> chooseDesktop(platform::SessionType session,
                                                     bool virtualDisplay,
                                                     const DesktopProbes& probes) {
    if (virtualDisplay) return DesktopKind::x11;
    if (probes.portalForced && probes.portalForced()) return DesktopKind::portal;
    if (session != platform::SessionType::wayland) return DesktopKind::x11;
    if (probes.mutterRemoteDesktop && probes.mutterRemoteDesktop()) return DesktopKind::mutter;
    if (probes.kwin && probes.kwin()) return DesktopKind::kwin;
    if (probes.wlrootsScreencopy && probes.wlrootsScreencopy()) return DesktopKind::wlroots;
    if (probes.portalRemoteDesktop && probes.portalRemoteDesktop()) return DesktopKind::portal;
    // Through the X server of a Wayland session only its X11 programs can be seen and driven,
    // not the screen, so falling back to X11 would show black where the rest is.
    return std::string(
        "This Wayland session offers neither GNOME’s remote desktop service nor the wlroots "
        "screen-copy protocol nor a running desktop portal with remote desktop, and its "
        "compositor is not KDE Plasma’s KWin: Deskling Host needs one of them to see and control "
        "the screen. Log in to a GNOME, KDE Plasma, sway or X11 session, or share a virtual "
        "display with --headless --virtual-display 1920x1080.");
}

}  // namespace deskling
