#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_queue.h"
#include "platform/network.h"
#include "protocol/packet_buffer.h"

namespace deskling {
class PeerConnection;
}

namespace deskling::testing {

// A device on the project's own client transport that records what the host sends.
class TestDevice {
public:
    TestDevice(platform::Network& network, platform::MainQueue& queue, std::uint16_t port,
               const std::string& code);
    ~TestDevice();

    void send(PacketKind kind, const std::string& payload);
    void acknowledge() { send(PacketKind::frameAcknowledgement, ""); }

    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] const std::optional<std::string>& closeReason() const { return closeReason_; }
    [[nodiscard]] const std::vector<Packet>& packets() const { return packets_; }
    [[nodiscard]] std::size_t count(PacketKind kind) const;
    [[nodiscard]] const Packet* last(PacketKind kind) const;

private:
    std::shared_ptr<PeerConnection> peer_;
    bool ready_ = false;
    std::optional<std::string> closeReason_;
    std::vector<Packet> packets_;
};

// The width and height in a JPEG's header; nothing when it does not decode.
std::optional<std::pair<int, int>> jpegSize(const Bytes& jpeg);

}  // namespace deskling::testing
