#pragma once

#include <cstdint>
#include <optional>

#include "protocol/bytes.h"

namespace deskling {

// The kind byte of a packet header; the enumerator values are the bytes on the wire.
enum class PacketKind : std::uint8_t {
    frame = 1,
    input = 2,
    hello = 3,
    frameAcknowledgement = 4,
    status = 5,
};

constexpr std::uint8_t packetKindByte(PacketKind kind) { return static_cast<std::uint8_t>(kind); }

// 1 to 5 name a kind; every other byte is not a packet this protocol knows.
constexpr std::optional<PacketKind> packetKindFromByte(std::uint8_t byte) {
    if (byte >= packetKindByte(PacketKind::frame) && byte <= packetKindByte(PacketKind::status)) {
        return static_cast<PacketKind>(byte);
    }
    return std::nullopt;
}

}  // namespace deskling
