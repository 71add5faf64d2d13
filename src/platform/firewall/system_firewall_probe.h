#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/firewall.h"
#include "platform/main_queue.h"

namespace deskling::platform::firewall {

struct ProbeSettings {
    // The bus firewalld answers on; empty: the system bus.
    std::string busAddress;
    // Where ufw's configuration is read: "/" but for tests.
    std::filesystem::path root = "/";
};

// firewalld over D-Bus when it runs, else ufw's configuration. Each check runs on a thread
// of its own with its own bus connection, so a bus that never answers holds up nothing; it gives
// up after two seconds. Destroying the probe waits that long at most for those still running.
class SystemFirewallProbe final : public FirewallProbe {
public:
    SystemFirewallProbe(MainQueue& queue, ProbeSettings settings = {});
    ~SystemFirewallProbe() override;

    SystemFirewallProbe(const SystemFirewallProbe&) = delete;
    SystemFirewallProbe& operator=(const SystemFirewallProbe&) = delete;

    void check(std::uint16_t port, Handler handler) override;

    static constexpr double timeLimitSeconds = 2.0;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    ProbeSettings settings_;
};

}  // namespace deskling::platform::firewall
