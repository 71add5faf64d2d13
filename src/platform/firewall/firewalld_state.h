#pragma once

#include <QDBusConnection>

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/firewall.h"

namespace deskling::platform::firewall {

// What firewalld on `bus` says about incoming TCP connections on a port.
struct FirewalldAnswer {
    // firewalld owns its name on the bus (and so its rules are the ones in force).
    bool running = false;
    std::optional<FirewallFinding> finding;
};

// Only read calls that firewalld allows anyone (polkit's FirewallD1.info), never activating the
// service, each bounded by `deadline`. The zones that apply are those bound to an interface, else
// the default zone; a zone opens the port by its ACCEPT target, a port or port range, or the
// deskling-host service. Rich rules may open it too, so a zone that has any gives an uncertain
// finding. A call that fails or times out ends in no finding.
FirewalldAnswer askFirewalld(const QDBusConnection& bus, std::uint16_t port,
                             std::chrono::steady_clock::time_point deadline);

}  // namespace deskling::platform::firewall
