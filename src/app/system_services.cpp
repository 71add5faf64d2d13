#include "app/system_services.h"

#include "platform/avahi/avahi_service_advertiser.h"
#include "platform/firewall/system_firewall_probe.h"
#include "platform/input_preferences.h"
#include "platform/kwin/kwin_backend.h"
#include "platform/mutter/mutter_backend.h"
#include "platform/portal/portal_backend.h"
#include "platform/qt/qt_application_events.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_network.h"
#include "platform/wlroots/wlroots_backend.h"
#include "platform/x11/x11_backend.h"
#include "startup/system_login_item.h"

namespace deskling {
namespace {

platform::DesktopBackend makeDesktop(DesktopKind kind, platform::MainQueue& mainQueue,
                                     const std::string& displayName,
                                     platform::CommandKey commandKey,
                                     std::optional<std::string>& problem) {
    std::string error;
    std::optional<platform::DesktopBackend> made;
    switch (kind) {
        case DesktopKind::x11:
            return platform::x11::makeX11Backend(mainQueue, displayName, commandKey);
        case DesktopKind::mutter:
            made = platform::mutter::makeMutterBackend(mainQueue, commandKey, error);
            break;
        case DesktopKind::kwin:
            made = platform::kwin::makeKWinBackend(mainQueue, commandKey, error, {displayName, {}});
            break;
        case DesktopKind::wlroots:
            made = platform::wlroots::makeWlrootsBackend(mainQueue, commandKey, error, displayName);
            break;
        case DesktopKind::portal:
            made = platform::portal::makePortalBackend(mainQueue, commandKey, error);
            break;
    }
    if (made) return std::move(*made);
    problem = error;
    // Inert stand-ins, so that nothing refers to missing services; no host is made with them.
    return platform::x11::makeX11Backend(mainQueue, ":-1", commandKey);
}

}  // namespace

SystemServices::SystemServices(DesktopKind desktop, const std::string& displayName)
    : mainQueue_(std::make_unique<platform::QtMainQueue>()),
      advertiser_(std::make_shared<platform::AvahiServiceAdvertiser>()),
      network_(std::make_unique<platform::QtNetwork>(advertiser_)),
      defaults_(platform::makeStandardUserDefaults()),
      desktop_(makeDesktop(desktop, *mainQueue_, displayName,
                           platform::commandKeyPreference(*defaults_), desktopProblem_)),
      keyring_(platform::makeSystemKeyring()),
      workspace_(platform::makeSystemWorkspace()),
      application_(std::make_unique<platform::QtApplicationEvents>()),
      firewall_(std::make_unique<platform::firewall::SystemFirewallProbe>(*mainQueue_)) {}

SystemServices::~SystemServices() = default;

DesktopProbes SystemServices::desktopProbes() {
    return {[] { return platform::mutter::mutterRemoteDesktopAvailable(); },
            [] { return platform::kwin::isKWin(); },
            [] { return platform::wlroots::offersWlrootsCapture(); },
            [] { return platform::portal::portalRemoteDesktopAvailable(); },
            [] {
                const auto value =
                    platform::makeStandardUserDefaults()->value(kDesktopBackendPreference);
                return value && value->is_string() &&
                       value->get_ref<const std::string&>() == "portal";
            }};
}

HostServices SystemServices::hostServices(HostWindowFactory windowFactory) {
    HostServices services{*mainQueue_,
                          *network_,
                          *desktop_.displays,
                          *desktop_.screenCapture,
                          *desktop_.input,
                          *keyring_,
                          *workspace_,
                          *application_,
                          defaults_,
                          std::make_unique<SystemLoginItem>(),
                          std::move(windowFactory)};
    services.firewall = firewall_.get();
    return services;
}

platform::MainQueue& SystemServices::mainQueue() { return *mainQueue_; }

platform::Network& SystemServices::network() { return *network_; }

platform::ApplicationEvents& SystemServices::applicationEvents() { return *application_; }

}  // namespace deskling
