#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "exit_status.h"
#include "platform/main_queue.h"

namespace deskling::device {

inline constexpr const char* serviceType = "_ferrowick._tcp";

// One resolved advertisement of a host.
struct FoundService {
    std::string name;                   // the service instance name
    std::optional<std::string> hostID;  // the TXT record's "id"
    std::string hostName;               // e.g. "computer.local"
    std::string address;                // numeric, with a scope for IPv6 link-local ones
    std::uint16_t port = 0;

    friend bool operator==(const FoundService&, const FoundService&) = default;
};

// Which service to take: the one with this host ID, else the one with this name; with
// neither, the only one there is.
struct BrowseCriteria {
    std::optional<std::string> hostID;
    std::optional<std::string> serviceName;

    [[nodiscard]] bool matches(const FoundService& service) const;
    [[nodiscard]] bool picksAny() const { return !hostID && !serviceName; }
    // "with host ID X", "named X" or "" for messages.
    [[nodiscard]] std::string describe() const;
};

// Browses for the host's service through the Avahi daemon on the Qt event loop and resolves the
// chosen one to an address and port. Ends once with the service or with the outcome to exit
// with: the daemon unreachable or nothing matching within the timeout (connectFailed), or
// several services and nothing to pick one by (usage). The completion runs from the event loop,
// never inside an Avahi callback, so it may destroy the browser.
class ServiceBrowser {
public:
    using Completion = std::function<void(std::variant<FoundService, Outcome>)>;

    // `queue` runs on the Qt event loop's thread (a QtMainQueue).
    ServiceBrowser(BrowseCriteria criteria, double timeoutSeconds, platform::MainQueue& queue);
    ~ServiceBrowser();
    ServiceBrowser(const ServiceBrowser&) = delete;
    ServiceBrowser& operator=(const ServiceBrowser&) = delete;

    void start(Completion completion);

private:
    class State;
    std::unique_ptr<State> state_;
};

}  // namespace deskling::device
