#include "host/firewall_note.h"

namespace deskling {
namespace {

std::string firewalldCommand(const std::string& zone, std::uint16_t port) {
    const std::string opening = port == platform::firewallServicePort
                                    ? std::string("--add-service=") + platform::firewallServiceName
                                    : "--add-port=" + std::to_string(port) + "/tcp";
    const std::string zoneOption = zone.empty() ? std::string() : " --zone=" + zone;
    return "sudo firewall-cmd --permanent" + zoneOption + " " + opening +
           " --add-service=mdns && sudo firewall-cmd --reload";
}

std::string ufwCommand(std::uint16_t port) {
    return port == platform::firewallServicePort
               ? std::string("sudo ufw allow ") + platform::firewallServiceName
               : "sudo ufw allow " + std::to_string(port) + "/tcp";
}

}  // namespace

std::string firewallNote(const platform::FirewallFinding& finding, std::uint16_t port,
                         bool fixedPort) {
    const bool firewalld = finding.firewall == platform::FirewallFinding::Firewall::firewalld;
    const std::string name =
        firewalld ? (finding.zone.empty() ? std::string("firewalld")
                                          : "firewalld, zone \u201c" + finding.zone + "\u201d")
                  : std::string("ufw");
    // A port the system picked changes at every start: only a fixed one can be opened for good.
    const std::uint16_t opened = fixedPort ? port : platform::firewallServicePort;
    const std::string command =
        firewalld ? firewalldCommand(finding.zone, opened) : ufwCommand(opened);
    const std::string what = fixedPort
                                 ? "port " + std::to_string(port)
                                 : "the port the system picked (" + std::to_string(port) + ")";
    const std::string remedy =
        fixedPort ? "open it with: " + command
                  : "set the port to " + std::to_string(opened) + " and open it with: " + command;
    if (finding.certain) {
        return "The firewall (" + name + ") blocks " + what +
               ", so devices can\u2019t connect. To let them in, " + remedy;
    }
    return "The firewall (" + name + ") may block " + what +
           ": it drops incoming connections unless a rule allows them. If devices can\u2019t "
           "connect, " +
           remedy;
}

}  // namespace deskling
