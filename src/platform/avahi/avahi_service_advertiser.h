#pragma once

#include "platform/service_advertiser.h"

#include <memory>

namespace deskling::platform {

class QtAvahiPoll;

// Advertises services through the Avahi daemon, driven by the Qt event loop of the main thread.
// Without a daemon (or without the system bus) nothing is announced, and the registration waits
// and registers once one appears; a daemon restart registers again. A name clash moves to Avahi's
// alternative name, which the handler then reports.
class AvahiServiceAdvertiser final : public ServiceAdvertiser {
public:
    AvahiServiceAdvertiser();
    ~AvahiServiceAdvertiser() override;

    std::unique_ptr<ServiceRegistration> advertise(const ServiceDescription& service,
                                                   std::uint16_t port,
                                                   RegistrationHandler handler) override;

private:
    std::shared_ptr<QtAvahiPoll> poll_;
};

}  // namespace deskling::platform
