#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/firewall.h"
#include "platform/main_queue.h"

namespace deskling::platform::firewall {

struct InspectorSettings {
    // The bus firewalld answers on; empty: the system bus.
    std::string busAddress;
    // Where ufw's configuration is read: "/" but for tests.
    std::filesystem::path root = "/";
};

// firewalld over D-Bus when it runs, else ufw's configuration. Each inspection runs on a thread
// of its own with its own bus connection, so a bus that never answers holds up nothing; it gives
// up after two seconds. Destroying the inspector waits that long at most for those still running.
class SystemFirewallInspector final : public FirewallInspector {
public:
    SystemFirewallInspector(MainQueue& queue, InspectorSettings settings = {});
    ~SystemFirewallInspector() override;

    SystemFirewallInspector(const SystemFirewallInspector&) = delete;
    SystemFirewallInspector& operator=(const SystemFirewallInspector&) = delete;

    void inspect(std::uint16_t port, Handler handler) override;

    static constexpr double timeLimitSeconds = 2.0;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    InspectorSettings settings_;
};

}  // namespace deskling::platform::firewall
