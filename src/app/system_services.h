#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/desktop_choice.h"
#include "host/host_services.h"
#include "platform/desktop_backend.h"

namespace deskling::platform {
class QtMainQueue;
class QtNetwork;
class QtApplicationEvents;
class ServiceAdvertiser;
class FirewallProbe;
}  // namespace deskling::platform

namespace deskling {

// The real Linux services the host runs on, made in the order they depend on each other:
// the Qt loop's main queue, TLS over Qt Network advertised through Avahi, the user defaults,
// the desktop backend (displays, screen streams and input), the keyring, the workspace, the
// application's life events and the firewall probe. Create on the main thread once the Qt
// application exists.
class SystemServices {
public:
    // `displayName` names the X display, or the Wayland display of KWin or a wlroots
    // compositor; empty: $DISPLAY or $WAYLAND_DISPLAY.
    explicit SystemServices(DesktopKind desktop = DesktopKind::x11,
                            const std::string& displayName = {});
    ~SystemServices();

    // Asks the session's compositor what it offers, for chooseDesktop().
    [[nodiscard]] static DesktopProbes desktopProbes();

    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

    // What a host is made with; the login item is new each time.
    [[nodiscard]] HostServices hostServices(HostWindowFactory windowFactory = {});

    [[nodiscard]] platform::MainQueue& mainQueue();
    [[nodiscard]] platform::Network& network();
    [[nodiscard]] platform::Keyring& keyring() { return *keyring_; }
    [[nodiscard]] platform::UserDefaults& defaults() { return *defaults_; }
    [[nodiscard]] platform::Workspace& workspace() { return *workspace_; }
    [[nodiscard]] platform::ApplicationEvents& applicationEvents();
    // The kind of desktop shared, for people: "X11"...
    [[nodiscard]] const std::string& desktopName() const { return desktop_.name; }
    // Why the desktop backend could not be made; a host must not be made then.
    [[nodiscard]] const std::optional<std::string>& desktopProblem() const {
        return desktopProblem_;
    }

private:
    std::unique_ptr<platform::QtMainQueue> mainQueue_;
    std::shared_ptr<platform::ServiceAdvertiser> advertiser_;
    std::unique_ptr<platform::QtNetwork> network_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::optional<std::string> desktopProblem_;
    platform::DesktopBackend desktop_;
    std::unique_ptr<platform::Keyring> keyring_;
    std::unique_ptr<platform::Workspace> workspace_;
    std::unique_ptr<platform::QtApplicationEvents> application_;
    std::unique_ptr<platform::FirewallProbe> firewall_;
};

}  // namespace deskling
