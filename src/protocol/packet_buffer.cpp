#include "protocol/packet_buffer.h"

#include <stdexcept>

namespace deskling {

namespace {

std::uint32_t readLength(const std::uint8_t* header) {
    return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
           (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
}

}  // namespace

Bytes PacketBuffer::encode(PacketKind kind, std::span<const std::uint8_t> payload) {
    if (payload.size() > maximumPayloadLength) {
        throw std::length_error("packet payload exceeds maximumPayloadLength");
    }
    const auto head = header(kind, payload.size());
    Bytes packet;
    packet.reserve(headerLength + payload.size());
    packet.insert(packet.end(), head.begin(), head.end());
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

std::array<std::uint8_t, PacketBuffer::headerLength> PacketBuffer::header(
    PacketKind kind, std::size_t payloadLength) {
    const auto length = static_cast<std::uint32_t>(payloadLength);
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
            packetKindByte(kind)};
}

std::vector<Packet> PacketBuffer::append(std::span<const std::uint8_t> data) {
    // Grow to exactly what is needed rather than letting the vector double: a peer streaming a
    // maximum packet must cost at most one packet plus one chunk, not twice that.
    if (bytes_.size() + data.size() > bytes_.capacity()) bytes_.reserve(bytes_.size() + data.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());

    std::vector<Packet> packets;
    std::size_t offset = 0;
    std::size_t incompletePacketLength = 0;
    while (bytes_.size() - offset >= headerLength) {
        const std::uint8_t* header = bytes_.data() + offset;
        const std::size_t length = readLength(header);
        // Both checks run on the header alone, so a hostile length is refused before any of
        // its payload is stored; packets cut earlier in this call are dropped with it.
        if (length > maximumPayloadLength) throw Failure{};
        const auto kind = packetKindFromByte(header[4]);
        if (!kind) throw Failure{};
        if (bytes_.size() - offset - headerLength < length) {
            incompletePacketLength = headerLength + length;
            break;
        }

        const auto payloadStart =
            bytes_.begin() + static_cast<std::ptrdiff_t>(offset + headerLength);
        packets.push_back(
            Packet{*kind, Bytes(payloadStart, payloadStart + static_cast<std::ptrdiff_t>(length))});
        offset += headerLength + length;
    }
    // One compaction per call, however many packets were cut.
    if (offset > 0)
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    // Room for the rest of the waiting packet at once, so its remaining chunks do not reallocate.
    if (incompletePacketLength > 0) bytes_.reserve(incompletePacketLength);
    return packets;
}

}  // namespace deskling
