#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_network.h"
#include "protocol/messages.h"
#include "transport/peer_connection.h"

namespace deskling::testing {

// What the host does with each device that connects.
struct HostScript {
    std::vector<Packet> greeting;   // sent as soon as the handshake is done
    std::deque<Bytes> laterFrames;  // one sent after each acknowledgement
    // Checked after each packet from the device; true closes the connection.
    std::function<bool(const std::vector<Packet>& received)> closeWhen;
};

// A host made of the real listener and packet channel, following a script instead of capturing
// a screen. Optionally advertised over mDNS.
class FakeHost {
public:
    FakeHost(const std::string& code, HostScript script,
             std::shared_ptr<platform::ServiceAdvertiser> advertiser = nullptr,
             std::optional<platform::ServiceDescription> service = std::nullopt);
    ~FakeHost();

    // Listens and waits until ready; false when it never became ready.
    bool start();
    [[nodiscard]] std::uint16_t port() const;

    std::vector<Packet> received;               // from the device, in order
    std::vector<std::string> closes;            // reasons the device connections ended
    std::optional<std::string> registeredName;  // once advertised

private:
    void connected(std::shared_ptr<platform::Connection> connection);
    void packet(PeerConnection& peer, PacketKind kind, Bytes payload);

    HostScript script_;
    platform::QtMainQueue queue_;
    platform::QtNetwork network_;
    std::shared_ptr<platform::Listener> listener_;
    std::vector<std::shared_ptr<PeerConnection>> peers_;
    bool ready_ = false;
};

// The JSON messages of a host, as packets.
Packet helloPacket(const DesktopHello& hello);
Packet statusPacket(const HostControlStatus& status);

// Runs the Qt event loop until `done` holds or `seconds` pass; true when `done` held.
bool runUntil(const std::function<bool()>& done, double seconds);

}  // namespace deskling::testing
