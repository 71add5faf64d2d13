#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace deskling::platform {

// The fixed port the shipped firewall definitions (firewalld's service and ufw's application
// profile, both named "deskling-host") open: from the dynamic range, used by no common program.
inline constexpr std::uint16_t firewallServicePort = 51793;
inline constexpr const char* firewallServiceName = "deskling-host";

// An active firewall that would drop incoming TCP connections on a port.
struct FirewallFinding {
    enum class Firewall { firewalld, ufw };
    Firewall firewall = Firewall::firewalld;
    // firewalld: the zone whose rules drop the port.
    std::string zone;
    // False where the rules that could open the port are unreadable without privilege (ufw's
    // own rules): the port may be open after all.
    bool certain = true;

    friend bool operator==(const FirewallFinding&, const FirewallFinding&) = default;
};

// Finds out, reading only, whether a firewall on this computer would drop a port.
class FirewallProbe {
public:
    // Absent: no active firewall drops the port, or none could tell.
    using Handler = std::function<void(std::optional<FirewallFinding>)>;

    virtual ~FirewallProbe() = default;

    // Asks nothing that needs authorisation and changes nothing. The handler runs once on the
    // main queue, within about two seconds.
    virtual void check(std::uint16_t port, Handler handler) = 0;
};

}  // namespace deskling::platform
