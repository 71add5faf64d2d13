#include "ui/system_services.h"

#include "platform/avahi/avahi_service_advertiser.h"
#include "platform/input_preferences.h"
#include "platform/qt/qt_application_events.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_network.h"
#include "platform/x11/x11_display_service.h"
#include "platform/x11/x11_input_events.h"
#include "platform/x11/x11_screen_stream.h"
#include "startup/system_login_item.h"

namespace deskling {

SystemServices::SystemServices(const std::string& displayName)
    : mainQueue_(std::make_unique<platform::QtMainQueue>()),
      advertiser_(std::make_shared<platform::AvahiServiceAdvertiser>()),
      network_(std::make_unique<platform::QtNetwork>(advertiser_)),
      displays_(std::make_unique<platform::x11::X11DisplayService>(*mainQueue_, displayName)),
      screenCapture_(std::make_unique<platform::x11::X11ScreenCaptureService>(displayName)),
      defaults_(platform::makeStandardUserDefaults()),
      input_(std::make_unique<platform::X11InputEvents>(
          displayName, platform::commandKeyPreference(*defaults_))),
      keyring_(platform::makeSystemKeyring()),
      workspace_(platform::makeSystemWorkspace()),
      application_(std::make_unique<platform::QtApplicationEvents>()) {}

SystemServices::~SystemServices() = default;

HostServices SystemServices::hostServices(HostWindowFactory windowFactory) {
    return HostServices{*mainQueue_,
                        *network_,
                        *displays_,
                        *screenCapture_,
                        *input_,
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
