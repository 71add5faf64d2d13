#pragma once

#include <functional>
#include <memory>

#include "platform/application_events.h"
#include "platform/displays.h"
#include "platform/firewall.h"
#include "platform/input_events.h"
#include "platform/keyring.h"
#include "platform/main_queue.h"
#include "platform/network.h"
#include "platform/screen_stream.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"
#include "startup/login_item_managing.h"

namespace deskling {

class MacHost;

// The host's main window as the host sees it: something that can be brought to the
// front and reports whether it is on screen.
class HostWindowPresenting {
public:
    virtual ~HostWindowPresenting() = default;
    virtual void present() = 0;
    [[nodiscard]] virtual bool isWindowVisible() const = 0;
};

// Makes the window controller for a host, the first time the window is asked for.
// Empty in a program without a window (the headless host, tests).
using HostWindowFactory = std::function<std::unique_ptr<HostWindowPresenting>(MacHost&)>;

// Everything the host reaches the system through. The referenced services must
// outlive the host.
struct HostServices {
    platform::MainQueue& mainQueue;
    platform::Network& network;
    platform::DisplayService& displays;
    platform::ScreenCaptureService& screenCapture;
    platform::InputEvents& input;
    platform::Keyring& keyring;
    platform::Workspace& workspace;
    platform::ApplicationEvents& application;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<LoginItemManaging> loginItem;
    HostWindowFactory windowFactory;
    // Only the desktop application registers itself to open at login on its first run: a
    // headless run must never leave behind a login item that later shares the desktop.
    bool configuresLoginItemAtLaunch = false;
    // Tells whether a firewall drops the port once listening; absent, nothing is said.
    platform::FirewallProbe* firewall = nullptr;
};

}  // namespace deskling
