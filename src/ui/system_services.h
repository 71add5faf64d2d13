#pragma once

#include <memory>
#include <string>

#include "host/host_services.h"

namespace deskling::platform {
class QtMainQueue;
class QtNetwork;
class QtApplicationEvents;
class ServiceAdvertiser;
namespace x11 {
class X11DisplayService;
class X11ScreenCaptureService;
}  // namespace x11
class X11InputEvents;
}  // namespace deskling::platform

namespace deskling {

// The real Linux services the host runs on, made in the order they depend on each other:
// the Qt loop's main queue, TLS over Qt Network advertised through Avahi, the X display,
// screen stream and input, the keyring, the user defaults, the desktop and the
// application's life events. Create on the main thread once the Qt application exists.
class SystemServices {
public:
    // `displayName` empty: $DISPLAY.
    explicit SystemServices(const std::string& displayName = {});
    ~SystemServices();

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

private:
    std::unique_ptr<platform::QtMainQueue> mainQueue_;
    std::shared_ptr<platform::ServiceAdvertiser> advertiser_;
    std::unique_ptr<platform::QtNetwork> network_;
    std::unique_ptr<platform::x11::X11DisplayService> displays_;
    std::unique_ptr<platform::x11::X11ScreenCaptureService> screenCapture_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::unique_ptr<platform::X11InputEvents> input_;
    std::unique_ptr<platform::Keyring> keyring_;
    std::unique_ptr<platform::Workspace> workspace_;
    std::unique_ptr<platform::QtApplicationEvents> application_;
};

}  // namespace deskling
