#include "protocol_monitor.h"

namespace deskling::device {

std::string packetKindName(PacketKind kind) {
    switch (kind) {
        case PacketKind::frame:
            return "frame";
        case PacketKind::input:
            return "input";
        case PacketKind::hello:
            return "hello";
        case PacketKind::frameAcknowledgement:
            return "frameAcknowledgement";
        case PacketKind::status:
            return "status";
    }
    return "kind " + std::to_string(packetKindByte(kind));
}

Verdict ProtocolMonitor::receive(PacketKind kind, std::span<const std::uint8_t> payload) {
    if (violation_) return *violation_;
    if (!hello_ && kind != PacketKind::hello) {
        return fail("the first packet is " + packetKindName(kind) + ", not hello");
    }
    switch (kind) {
        case PacketKind::hello:
            return onHello(payload);
        case PacketKind::status:
            return onStatus(payload);
        case PacketKind::frame:
            return onFrame(payload);
        case PacketKind::input:
        case PacketKind::frameAcknowledgement:
            break;
    }
    return fail("the host sent " + packetKindName(kind) + ", which only a device sends");
}

Verdict ProtocolMonitor::onHello(std::span<const std::uint8_t> payload) {
    if (hello_) return fail("the host sent a second hello");
    auto decoded = DesktopHello::decode(payload);
    if (!decoded) return fail("the host's hello is not a valid DesktopHello");
    if (decoded->version != protocolVersion) {
        return fail("the host's hello has version " + std::to_string(decoded->version) + ", not " +
                    std::to_string(protocolVersion));
    }
    hello_ = decoded;
    return *decoded;
}

Verdict ProtocolMonitor::onStatus(std::span<const std::uint8_t> payload) {
    auto decoded = HostControlStatus::decode(payload);
    if (!decoded) return fail("a status packet is not a valid HostControlStatus");
    statusSeen_ = true;
    return *decoded;
}

Verdict ProtocolMonitor::onFrame(std::span<const std::uint8_t> payload) {
    const std::uint64_t index = frames_ + 1;
    const std::string name = "frame " + std::to_string(index);
    if (!statusSeen_) return fail(name + " arrived before any status");
    if (awaitingAcknowledgement_) {
        return fail(name + " arrived before frame " + std::to_string(frames_) +
                    " was acknowledged");
    }
    auto probed = jpeg_.probe(payload);
    if (auto* problem = std::get_if<std::string>(&probed)) return fail(name + ": " + *problem);
    frames_ = index;
    awaitingAcknowledgement_ = true;
    return FrameFacts{index, payload.size(), std::get<JpegSize>(probed)};
}

void ProtocolMonitor::acknowledged() { awaitingAcknowledgement_ = false; }

Verdict ProtocolMonitor::fail(std::string message) {
    violation_ = Violation{std::move(message)};
    return *violation_;
}

}  // namespace deskling::device
