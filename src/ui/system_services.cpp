#include "ui/system_services.h"

#include "platform/avahi/avahi_service_advertiser.h"
#include "platform/input_preferences.h"
#include "platform/qt/qt_application_events.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_network.h"
#include "platform/x11/x11_backend.h"
#include "startup/system_login_item.h"

namespace deskling {

SystemServices::SystemServices(const std::string& displayName)
    : mainQueue_(std::make_unique<platform::QtMainQueue>()),
      advertiser_(std::make_shared<platform::AvahiServiceAdvertiser>()),
      network_(std::make_unique<platform::QtNetwork>(advertiser_)),
      defaults_(platform::makeStandardUserDefaults()),
      desktop_(platform::x11::makeX11Backend(*mainQueue_, displayName,
                                             platform::commandKeyPreference(*defaults_))),
      keyring_(platform::makeSystemKeyring()),
      workspace_(platform::makeSystemWorkspace()),
      application_(std::make_unique<platform::QtApplicationEvents>()) {}

SystemServices::~SystemServices() = default;

HostServices SystemServices::hostServices(HostWindowFactory windowFactory) {
    return HostServices{*mainQueue_,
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
}

platform::MainQueue& SystemServices::mainQueue() { return *mainQueue_; }

platform::Network& SystemServices::network() { return *network_; }

platform::ApplicationEvents& SystemServices::applicationEvents() { return *application_; }

}  // namespace deskling
