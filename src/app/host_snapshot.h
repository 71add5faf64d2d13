#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace deskling {

class MacHost;

// The host's published state at one moment, as the headless program reports it.
struct HostSnapshot {
    std::string status;
    bool sharing = false;
    bool starting = false;
    bool connected = false;
    std::optional<std::string> code;  // absent when no code is in force
    std::optional<std::uint16_t> port;
    std::optional<std::string> serviceName;
    std::string hostID;
    std::string peerName;
    std::int64_t receivedInputCount = 0;
    bool screenPermission = false;
    bool inputPermission = false;
    // Why a permission is missing, as the window's rows say it; absent while granted.
    std::optional<std::string> screenPermissionCause;
    std::optional<std::string> inputPermissionCause;
    std::string keyring;
    std::optional<std::string> qrPayload;
    // Where a device can reach the port by hand: only while there is a port.
    std::vector<std::string> addresses;
    std::string display;  // the display shared: an X display name or a Wayland socket
    std::string desktop;  // the kind of desktop, as the backend names it ("X11"...)
    // A firewall that drops the port, and the command that opens it; absent when none does.
    std::optional<std::string> firewall;

    friend bool operator==(const HostSnapshot&, const HostSnapshot&) = default;
};

using AddressSource = std::function<std::vector<std::string>()>;

// Reads the host. `addresses` is asked only while the host has a port.
HostSnapshot snapshotOf(const MacHost& host, const std::string& display,
                        const AddressSource& addresses);

// One JSON object with the keys in a fixed order; absent values are null.
nlohmann::ordered_json toJson(const HostSnapshot& snapshot);

}  // namespace deskling
