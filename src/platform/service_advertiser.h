#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace deskling::platform {

// A DNS-SD service to announce on the local network.
struct ServiceDescription {
    std::string name;                   // instance name, e.g. the computer's name
    std::string type;                   // e.g. "_ferrowick._tcp"
    std::optional<std::string> domain;  // absent: the default domain
    std::map<std::string, std::string> txtRecord;
};

// The service as actually registered; the name may differ from the one asked for after a clash.
struct ServiceEndpoint {
    std::string name;
    std::string type;
    std::string domain;
};

// One live advertisement; destroying it withdraws the service.
class ServiceRegistration {
public:
    virtual ~ServiceRegistration() = default;
};

// Announces services. Reports run on the main thread.
class ServiceAdvertiser {
public:
    // `added` true once the service is established under `endpoint.name`; false when an
    // established registration is lost (e.g. the daemon went away).
    using RegistrationHandler = std::function<void(bool added, const ServiceEndpoint& endpoint)>;

    virtual ~ServiceAdvertiser() = default;

    // Never fails: without a reachable daemon it keeps trying and registers when one appears.
    [[nodiscard]] virtual std::unique_ptr<ServiceRegistration> advertise(
        const ServiceDescription& service, std::uint16_t port, RegistrationHandler handler) = 0;
};

}  // namespace deskling::platform
