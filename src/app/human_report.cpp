#include "app/human_report.h"

#include "app/qr_terminal_art.h"
#include "host/host_texts.h"

namespace deskling {
namespace {

std::string addressLine(const HostSnapshot& now) {
    std::string line = "Connect by address: ";
    for (std::size_t i = 0; i < now.addresses.size(); ++i) {
        if (i > 0) line += i + 1 == now.addresses.size() ? " or " : ", ";
        line += now.addresses[i];
    }
    return line + (now.addresses.empty() ? "port " : ", port ") + std::to_string(*now.port);
}

}  // namespace

std::vector<std::string> HumanReport::lines(const std::optional<HostSnapshot>& before,
                                            const HostSnapshot& now) const {
    std::vector<std::string> out;
    const bool first = !before;
    if (first || before->keyring != now.keyring) out.push_back("Keyring: " + now.keyring);
    if (first ? !now.screenPermission : before->screenPermission != now.screenPermission) {
        out.push_back(now.screenPermission
                          ? "The display can be captured again."
                          : "The display " + now.display + " cannot be captured at the moment.");
    }
    if (first ? !now.inputPermission : before->inputPermission != now.inputPermission) {
        out.push_back(now.inputPermission ? "Input control is available."
                                          : "Input control is not available on this display "
                                            "(no XTEST): devices can watch but not control.");
    }
    if (first || before->status != now.status) out.push_back("Status: " + now.status);
    if (now.code && (first || before->code != now.code)) {
        out.push_back(withSecrets_ ? "Pairing code: " + *now.code : pairingKeptOutNote);
    }
    if (now.port && (first || before->port != now.port || before->addresses != now.addresses)) {
        out.push_back(addressLine(now));
    }
    if (now.firewall && (first || before->firewall != now.firewall)) {
        out.push_back("Firewall: " + *now.firewall);
    }
    if (now.serviceName && (first || before->serviceName != now.serviceName)) {
        out.push_back("Service name: " + *now.serviceName + " (_ferrowick._tcp)");
    }
    if (withSecrets_ && now.qrPayload && (first || before->qrPayload != now.qrPayload)) {
        for (auto& line : qr::pairingQrLines(*now.qrPayload, terminal_)) {
            out.push_back(std::move(line));
        }
    }
    // The device is connected before its hello names it.
    const bool wasConnected = !first && before->connected;
    if (now.connected && !wasConnected) out.push_back("A device connected.");
    if (now.connected && (!wasConnected || before->peerName != now.peerName) &&
        now.peerName != HostText::defaultPeerName) {
        out.push_back("Device: " + now.peerName);
    }
    if (!now.connected && wasConnected) out.push_back("The device disconnected.");
    return out;
}

std::string HumanReport::notAdvertisedNote() {
    return "The service is not advertised yet (is avahi-daemon running?): connect by address "
           "and port. The QR appears once the service is advertised.";
}

}  // namespace deskling
