#include "ui/human_report.h"

#include "host/host_texts.h"
#include "ui/qr_terminal_art.h"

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
        out.push_back("Pairing code: " + *now.code);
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
    if (now.qrPayload && (first || before->qrPayload != now.qrPayload)) {
        appendQr(out, *now.qrPayload);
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

void HumanReport::appendQr(std::vector<std::string>& out, const std::string& payload) const {
    out.push_back("QR payload: " + payload);
    const auto modules = qr::encode(payload);
    if (!modules) return;
    const int columns = qr::artColumns(*modules);
    if (!fitsTerminal(columns, terminal_)) {
        out.push_back("(The terminal is narrower than the QR, which needs " +
                      std::to_string(columns) + " columns: widen it to see the QR.)");
        return;
    }
    // Explicit colours make the art right on light and dark themes alike; a file or a pipe
    // gets plain characters, drawn for the usual dark terminal.
    for (auto& line : qr::renderHalfBlocks(*modules, terminal_.isTerminal && !terminal_.noColor)) {
        out.push_back(std::move(line));
    }
}

std::string HumanReport::notAdvertisedNote() {
    return "The service is not advertised yet (is avahi-daemon running?): connect by address "
           "and port. The QR appears once the service is advertised.";
}

}  // namespace deskling
