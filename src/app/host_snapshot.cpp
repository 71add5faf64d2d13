#include "app/host_snapshot.h"

#include "host/mac_host.h"

namespace deskling {
namespace {

template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

HostSnapshot snapshotOf(const MacHost& host, const std::string& display,
                        const AddressSource& addresses) {
    HostSnapshot snapshot;
    snapshot.status = host.status();
    snapshot.sharing = host.isSharing();
    snapshot.starting = host.isStarting();
    snapshot.connected = host.isConnected();
    if (!host.pairingCode().empty()) snapshot.code = host.pairingCode();
    snapshot.port = host.listeningPort();
    snapshot.serviceName = host.pairingServiceName();
    snapshot.hostID = host.hostID();
    snapshot.peerName = host.peerName();
    snapshot.receivedInputCount = host.receivedInputCount();
    snapshot.screenPermission = host.screenPermission();
    snapshot.inputPermission = host.inputPermission();
    if (!host.screenPermission()) {
        snapshot.screenPermissionCause = host.screenPermissionProblem().cause;
    }
    if (!host.inputPermission())
        snapshot.inputPermissionCause = host.inputPermissionProblem().cause;
    snapshot.keyring = host.keyringDescription();
    snapshot.qrPayload = host.pairingQRPayload();
    if (snapshot.port && addresses) snapshot.addresses = addresses();
    snapshot.display = display;
    if (!host.firewallNote().empty()) snapshot.firewall = host.firewallNote();
    return snapshot;
}

nlohmann::ordered_json toJson(const HostSnapshot& snapshot) {
    nlohmann::ordered_json json;
    json["status"] = snapshot.status;
    json["sharing"] = snapshot.sharing;
    json["starting"] = snapshot.starting;
    json["connected"] = snapshot.connected;
    json["code"] = orNull(snapshot.code);
    json["port"] = orNull(snapshot.port);
    json["serviceName"] = orNull(snapshot.serviceName);
    json["hostID"] = snapshot.hostID;
    json["peerName"] = snapshot.peerName;
    json["receivedInputCount"] = snapshot.receivedInputCount;
    json["screenPermission"] = snapshot.screenPermission;
    json["inputPermission"] = snapshot.inputPermission;
    json["screenPermissionCause"] = orNull(snapshot.screenPermissionCause);
    json["inputPermissionCause"] = orNull(snapshot.inputPermissionCause);
    json["keyring"] = snapshot.keyring;
    json["qrPayload"] = orNull(snapshot.qrPayload);
    json["addresses"] = snapshot.addresses;
    json["display"] = snapshot.display;
    json["desktop"] = snapshot.desktop;
    json["firewall"] = orNull(snapshot.firewall);
    return json;
}

}  // namespace deskling
